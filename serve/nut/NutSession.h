// One client's conversation with the NUT server, line by line, as upsd holds
// it: the requests of the protocol answered from a Model of devices, the
// USERNAME and PASSWORD a client gives, its LOGIN, and NUT's error words.
// Plain C++17: the socket, the racks and the venue core are the caller's.
//
// An INSTCMD that passes the protocol's own checks is not answered here: the
// Reply carries it, and the caller answers it once the command has run.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nut {

struct Variable {
    std::string name;
    std::string value;
    bool number = false;  // GET TYPE says NUMBER, else STRING:n
};

struct Device {
    std::string name;
    std::string description;
    // No reading to give (its line lost, the unit silent, nothing read yet).
    bool stale = false;
    std::vector<Variable> variables;    // by name
    std::vector<std::string> commands;  // by name
};

class Model {
public:
    virtual ~Model() = default;
    // Every device's name, sorted.
    virtual std::vector<std::string> Names() const = 0;
    virtual std::optional<Device> Find(const std::string& name) const = 0;
};

// Who is logged in to which device (LOGIN, as upsmon does), over every client.
class Logins {
public:
    void Add(const std::string& device, const std::string& client) { byDevice_[device].insert(client); }
    void Remove(const std::string& device, const std::string& client);
    std::vector<std::string> Clients(const std::string& device) const;

private:
    std::map<std::string, std::multiset<std::string>> byDevice_;
};

// NUT's error words.
namespace err {
inline constexpr const char* kUnknownCommand = "UNKNOWN-COMMAND";
inline constexpr const char* kInvalidArgument = "INVALID-ARGUMENT";
inline constexpr const char* kUnknownUps = "UNKNOWN-UPS";
inline constexpr const char* kVarNotSupported = "VAR-NOT-SUPPORTED";
inline constexpr const char* kCmdNotSupported = "CMD-NOT-SUPPORTED";
inline constexpr const char* kUsernameRequired = "USERNAME-REQUIRED";
inline constexpr const char* kPasswordRequired = "PASSWORD-REQUIRED";
inline constexpr const char* kAlreadySetUsername = "ALREADY-SET-USERNAME";
inline constexpr const char* kAlreadySetPassword = "ALREADY-SET-PASSWORD";
inline constexpr const char* kAlreadyLoggedIn = "ALREADY-LOGGED-IN";
inline constexpr const char* kAccessDenied = "ACCESS-DENIED";
inline constexpr const char* kDataStale = "DATA-STALE";
inline constexpr const char* kReadonly = "READONLY";
inline constexpr const char* kFeatureNotConfigured = "FEATURE-NOT-CONFIGURED";
inline constexpr const char* kInstcmdFailed = "INSTCMD-FAILED";
}  // namespace err

// "ERR WORD\n"
std::string ErrorLine(const char* word);

struct InstantCommand {
    std::string device;
    std::string command;
    std::string username;
    std::string password;
};

struct Reply {
    std::string text;  // whole lines, each ending in LF
    bool close = false;  // after text (LOGOUT)
    std::optional<InstantCommand> run;  // answered by the caller
};

class Session {
public:
    // Whether a USERNAME and PASSWORD name someone (for LOGIN).
    using Check = std::function<bool(const std::string& username, const std::string& password)>;

    // version: what VER answers; client: the client's address, as LIST CLIENT gives it.
    Session(const Model& model, Logins& logins, std::string version, std::string client, Check check);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Reply Take(const std::string& line);

private:
    std::string list(const std::vector<std::string>& words);
    std::string get(const std::vector<std::string>& words);
    Reply instcmd(const std::vector<std::string>& words);
    std::string set(const std::vector<std::string>& words);
    std::string login(const std::vector<std::string>& words);
    std::string shutdown(const std::vector<std::string>& words);

    const Model& model_;
    Logins& logins_;
    std::string version_;
    std::string client_;
    Check check_;
    std::optional<std::string> username_;
    std::optional<std::string> password_;
    std::string loggedInTo_;
};

// What GET DESC and GET CMDDESC answer for a name, as upsd's table words it.
std::string VariableDescription(const std::string& name);
std::string CommandDescription(const std::string& name);

}  // namespace nut
