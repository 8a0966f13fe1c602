/*
 * Turns each line a client sends into one Reply. Session::Take splits the line, picks a handler by
 * its first word, and the handler answers with the first check that fails, as an ERR line, or with
 * the data. Devices are looked up in the Model anew for each request. The USERNAME and PASSWORD
 * given earlier stay in the Session, while Logins is shared between sessions and must outlive
 * them. An INSTCMD that passes its checks leaves here as Reply::run, with no text.
 */
#include "NutSession.h"

#include <algorithm>

#include "NutWire.h"

namespace nut {

namespace {

constexpr const char* kNetworkVersion = "1.3";
constexpr const char* kHelp = "Commands: HELP VER GET LIST SET INSTCMD LOGIN LOGOUT USERNAME PASSWORD STARTTLS";

// Words are compared as upsd compares them: the request's case-blind, names exactly.
bool Is(const std::string& word, const char* name)
{
    // i outlives the loop because both strings must end together: "VE" against "VER" stops at 2
    // with 'R' left, "VERS" at 3 with a letter left, and neither matches. Only word is raised to
    // upper case, so name must be given in upper case. The folding covers a to z whatever the
    // locale.
    std::size_t i = 0;
    for (; i < word.size() && name[i] != '\0'; ++i) {
        const char a = word[i] >= 'a' && word[i] <= 'z' ? char(word[i] - 'a' + 'A') : word[i];
        if (a != name[i]) {
            return false;
        }
    }
    return i == word.size() && name[i] == '\0';
}

// The result points into device, so the caller must keep its Device alive while using it. Null
// when no variable has exactly this name, case included.
const Variable* VariableOf(const Device& device, const std::string& name)
{
    for (const Variable& v : device.variables) {
        if (v.name == name) {
            return &v;
        }
    }
    return nullptr;
}

bool HasCommand(const Device& device, const std::string& name)
{
    return std::find(device.commands.begin(), device.commands.end(), name) != device.commands.end();
}

// Joins the parts with single spaces and ends the line with LF: {"NUMLOGINS", "a", "2"} gives
// "NUMLOGINS a 2\n". Nothing is escaped here, so a part that may hold spaces or quotes must come
// through Quoted first.
std::string Line(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out += p;
    }
    out.push_back('\n');
    return out;
}

// A plain answer: close stays false and run empty, so the conversation goes on.
Reply Said(std::string text)
{
    Reply r;
    r.text = std::move(text);
    return r;
}

}  // namespace

std::string ErrorLine(const char* word)
{
    return std::string("ERR ") + word + "\n";
}

// Takes back one Add. A device or client that is not there is left as it is.
void Logins::Remove(const std::string& device, const std::string& client)
{
    const auto it = byDevice_.find(device);
    if (it == byDevice_.end()) {
        return;
    }
    const auto one = it->second.find(client);
    if (one != it->second.end()) {
        // Erasing by iterator removes a single entry. Erasing by value would remove every equal
        // one, and with it the logins of other sessions that share this client text.
        it->second.erase(one);
    }
    // A device without logins keeps no entry in the map.
    if (it->second.empty()) {
        byDevice_.erase(it);
    }
}

// Sorted, with a client listed once for each of its logins, so the size of the result is the
// number of logins.
std::vector<std::string> Logins::Clients(const std::string& device) const
{
    const auto it = byDevice_.find(device);
    return it == byDevice_.end() ? std::vector<std::string>{} : std::vector<std::string>(it->second.begin(), it->second.end());
}

Session::Session(const Model& model, Logins& logins, std::string version, std::string client, Check check)
    : model_(model), logins_(logins), version_(std::move(version)), client_(std::move(client)), check_(std::move(check))
{
}

// The login ends with the session, however the connection ended. LOGOUT only asks for the close
// and leaves the removal to this.
Session::~Session()
{
    if (!loggedInTo_.empty()) {
        logins_.Remove(loggedInTo_, client_);
    }
}

Reply Session::Take(const std::string& line)
{
    const std::optional<std::vector<std::string>> split = SplitWords(line);
    if (!split) {
        return Said(ErrorLine(err::kInvalidArgument));
    }
    const std::vector<std::string>& w = *split;
    // An empty or blank line splits into no words, so this must come before w[0] is read.
    if (w.empty()) {
        return Said(ErrorLine(err::kUnknownCommand));
    }
    const std::string& verb = w[0];
    const std::size_t n = w.size();
    // These verbs take no argument, so one count check serves them all. NETVER and PROTVER are
    // what remains for the last return of the block.
    if (Is(verb, "VER") || Is(verb, "NETVER") || Is(verb, "PROTVER") || Is(verb, "HELP") || Is(verb, "STARTTLS") ||
        Is(verb, "LOGOUT")) {
        if (n != 1) {
            return Said(ErrorLine(err::kInvalidArgument));
        }
        if (Is(verb, "VER")) {
            return Said(version_ + "\n");
        }
        if (Is(verb, "HELP")) {
            return Said(std::string(kHelp) + "\n");
        }
        if (Is(verb, "STARTTLS")) {
            return Said(ErrorLine(err::kFeatureNotConfigured));
        }
        if (Is(verb, "LOGOUT")) {
            Reply bye = Said("OK Goodbye\n");
            bye.close = true;
            return bye;
        }
        return Said(std::string(kNetworkVersion) + "\n");
    }
    if (Is(verb, "USERNAME") || Is(verb, "PASSWORD")) {
        if (n != 2) {
            return Said(ErrorLine(err::kInvalidArgument));
        }
        const bool user = Is(verb, "USERNAME");
        std::optional<std::string>& into = user ? username_ : password_;
        // Each can be set once per session. An empty word ("") counts as given too, since the
        // optional then holds a value. OK says only that the word was stored: LOGIN checks the
        // pair later, and INSTCMD hands it to the caller.
        if (into) {
            return Said(ErrorLine(user ? err::kAlreadySetUsername : err::kAlreadySetPassword));
        }
        into = w[1];
        return Said("OK\n");
    }
    if (Is(verb, "LIST")) {
        return Said(list(w));
    }
    if (Is(verb, "GET")) {
        return Said(get(w));
    }
    if (Is(verb, "INSTCMD")) {
        // Not wrapped in Said like the others, since this Reply may carry a command instead of
        // text.
        return instcmd(w);
    }
    if (Is(verb, "SET")) {
        return Said(set(w));
    }
    if (Is(verb, "LOGIN")) {
        return Said(login(w));
    }
    if (Is(verb, "FSD") || Is(verb, "PRIMARY") || Is(verb, "MASTER")) {
        return Said(shutdown(w));
    }
    return Said(ErrorLine(err::kUnknownCommand));
}

// LIST UPS | VAR|RW|CMD|CLIENT <ups> | ENUM|RANGE <ups> <var>
std::string Session::list(const std::vector<std::string>& w)
{
    const std::size_t n = w.size();
    if (n < 2) {
        return ErrorLine(err::kInvalidArgument);
    }
    const std::string& what = w[1];
    if (Is(what, "UPS")) {
        std::string out = "BEGIN LIST UPS\n";
        for (const std::string& name : model_.Names()) {
            const std::optional<Device> d = model_.Find(name);
            // Names and Find are separate calls, so a name that Find no longer knows is still
            // listed, with an empty description.
            out += Line({"UPS", name, Quoted(d ? d->description : std::string())});
        }
        return out + "END LIST UPS\n";
    }
    const bool withVariable = Is(what, "ENUM") || Is(what, "RANGE");
    const bool known = withVariable || Is(what, "VAR") || Is(what, "RW") || Is(what, "CMD") || Is(what, "CLIENT");
    // ENUM and RANGE need a variable as the fourth word, the others end at the device: "LIST ENUM
    // a" has three words and is refused, "LIST VAR a" passes.
    if (!known || n < (withVariable ? 4u : 3u)) {
        return ErrorLine(err::kInvalidArgument);
    }
    const std::optional<Device> d = model_.Find(w[2]);
    if (!d) {
        return ErrorLine(err::kUnknownUps);
    }
    const std::string& ups = d->name;
    if (withVariable) {
        // Nothing here is writable: no variable has a set of values or a range.
        if (VariableOf(*d, w[3]) == nullptr) {
            return ErrorLine(err::kVarNotSupported);
        }
        // head already ends in LF, so joining it twice below gives two whole lines, BEGIN and END,
        // with nothing between them.
        const std::string head = Line({Is(what, "ENUM") ? "ENUM" : "RANGE", ups, w[3]});
        return "BEGIN LIST " + head + "END LIST " + head;
    }
    // The reply repeats the keyword in upper case, however the client wrote it. RW has no branch
    // below and so gives an empty list.
    const std::string word = Is(what, "VAR") ? "VAR" : Is(what, "RW") ? "RW" : Is(what, "CMD") ? "CMD" : "CLIENT";
    std::string out = "BEGIN LIST " + word + " " + ups + "\n";
    if (word == "VAR") {
        // Only the values depend on a reading: a stale device still lists its commands and
        // clients. Returning here drops the BEGIN line already built, so the client gets the error
        // alone.
        if (d->stale) {
            return ErrorLine(err::kDataStale);
        }
        for (const Variable& v : d->variables) {
            out += Line({"VAR", ups, v.name, Quoted(v.value)});
        }
    } else if (word == "CMD") {
        for (const std::string& c : d->commands) {
            out += Line({"CMD", ups, c});
        }
    } else if (word == "CLIENT") {
        for (const std::string& c : logins_.Clients(ups)) {
            out += Line({"CLIENT", ups, c});
        }
    }
    return out + "END LIST " + word + " " + ups + "\n";
}

// GET VAR|TYPE|DESC <ups> <var> | CMDDESC <ups> <cmd> | UPSDESC|NUMLOGINS <ups>
std::string Session::get(const std::vector<std::string>& w)
{
    const std::size_t n = w.size();
    if (n < 3) {
        return ErrorLine(err::kInvalidArgument);
    }
    const std::string& what = w[1];
    const bool ofDevice = Is(what, "UPSDESC") || Is(what, "NUMLOGINS");
    const bool ofName = Is(what, "VAR") || Is(what, "TYPE") || Is(what, "DESC") || Is(what, "CMDDESC");
    if (!(ofDevice || ofName) || (ofName && n < 4)) {
        return ErrorLine(err::kInvalidArgument);
    }
    const std::optional<Device> d = model_.Find(w[2]);
    if (!d) {
        return ErrorLine(err::kUnknownUps);
    }
    const std::string& ups = d->name;
    if (Is(what, "UPSDESC")) {
        return Line({"UPSDESC", ups, Quoted(d->description)});
    }
    if (Is(what, "NUMLOGINS")) {
        return Line({"NUMLOGINS", ups, std::to_string(logins_.Clients(ups).size())});
    }
    // Only requests that name something get this far, and those were checked to have a fourth
    // word.
    const std::string& name = w[3];
    // Descriptions go by the name alone: they are given for a stale device, and for a name this
    // device does not have.
    if (Is(what, "DESC")) {
        return Line({"DESC", ups, name, Quoted(VariableDescription(name))});
    }
    if (Is(what, "CMDDESC")) {
        return Line({"CMDDESC", ups, name, Quoted(CommandDescription(name))});
    }
    if (d->stale) {
        return ErrorLine(err::kDataStale);
    }
    const Variable* v = VariableOf(*d, name);
    if (v == nullptr) {
        return ErrorLine(err::kVarNotSupported);
    }
    if (Is(what, "VAR")) {
        return Line({"VAR", ups, name, Quoted(v->value)});
    }
    // The length is that of the present value, and at least 1: "online" gives STRING:6, an empty
    // value STRING:1.
    return Line({"TYPE", ups, name, v->number ? std::string("NUMBER") : "STRING:" + std::to_string(std::max<std::size_t>(v->value.size(), 1))});
}

// INSTCMD <ups> <cmd> [<value>]: the protocol's checks in upsd's order; who
// may run it is the caller's to decide.
Reply Session::instcmd(const std::vector<std::string>& w)
{
    if (w.size() < 3 || w.size() > 4) {
        return Said(ErrorLine(err::kInvalidArgument));
    }
    // Credentials are asked for before the device is looked up, so a client without them gets
    // USERNAME-REQUIRED even for an unknown device. At this point they only have to be present.
    if (!username_) {
        return Said(ErrorLine(err::kUsernameRequired));
    }
    if (!password_) {
        return Said(ErrorLine(err::kPasswordRequired));
    }
    const std::optional<Device> d = model_.Find(w[1]);
    if (!d) {
        return Said(ErrorLine(err::kUnknownUps));
    }
    if (!HasCommand(*d, w[2])) {
        return Said(ErrorLine(err::kCmdNotSupported));
    }
    Reply r;
    // text stays empty: the caller must answer the client after running this.
    r.run = InstantCommand{d->name, w[2], *username_, *password_};
    return r;
}

// SET VAR <ups> <var> <value>: nothing is writable here.
std::string Session::set(const std::vector<std::string>& w)
{
    // The count is exact, so a value with spaces has to come quoted to be one word.
    if (w.size() != 5 || !Is(w[1], "VAR")) {
        return ErrorLine(err::kInvalidArgument);
    }
    if (!username_) {
        return ErrorLine(err::kUsernameRequired);
    }
    if (!password_) {
        return ErrorLine(err::kPasswordRequired);
    }
    const std::optional<Device> d = model_.Find(w[2]);
    if (!d) {
        return ErrorLine(err::kUnknownUps);
    }
    return ErrorLine(VariableOf(*d, w[3]) == nullptr ? err::kVarNotSupported : err::kReadonly);
}

// FSD, PRIMARY, MASTER <ups>: upsmon's part in a shutdown. A venue's racks
// are not shut down from NUT: refused once the protocol's checks pass.
std::string Session::shutdown(const std::vector<std::string>& w)
{
    if (w.size() != 2) {
        return ErrorLine(err::kInvalidArgument);
    }
    if (!username_) {
        return ErrorLine(err::kUsernameRequired);
    }
    if (!password_) {
        return ErrorLine(err::kPasswordRequired);
    }
    return ErrorLine(model_.Find(w[1]) ? err::kAccessDenied : err::kUnknownUps);
}

// LOGIN <ups>: counted in NUMLOGINS and LIST CLIENT, as upsmon's is.
std::string Session::login(const std::vector<std::string>& w)
{
    if (w.size() != 2) {
        return ErrorLine(err::kInvalidArgument);
    }
    if (!username_) {
        return ErrorLine(err::kUsernameRequired);
    }
    if (!password_) {
        return ErrorLine(err::kPasswordRequired);
    }
    // One login per session, which is why a single name is enough for the destructor to undo it.
    if (!loggedInTo_.empty()) {
        return ErrorLine(err::kAlreadyLoggedIn);
    }
    const std::optional<Device> d = model_.Find(w[1]);
    if (!d) {
        return ErrorLine(err::kUnknownUps);
    }
    // An empty Check refuses everyone. It must be tested first, because calling an empty
    // std::function throws.
    if (!check_ || !check_(*username_, *password_)) {
        return ErrorLine(err::kAccessDenied);
    }
    // The name kept here is the key the destructor removes, so it has to be the same one given to
    // Add.
    loggedInTo_ = d->name;
    logins_.Add(loggedInTo_, client_);
    return "OK\n";
}

}  // namespace nut
