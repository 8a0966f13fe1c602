// Drop-down list that also accepts typed text.
//
// A list's position is the picked entry's index, counted from 0. A typed
// text that equals one of the entries counts as that entry. A blank list (no
// entry picked, no text: a reply named a value the list has no entry for, or
// the user emptied it) has position -1, which a command sends as the byte the
// protocol gives for it. A non-empty typed text that names no entry has no
// position, and a command must not send it (see ResolvePositions).
#pragma once

#include <QComboBox>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

class QStringListModel;

namespace seqwidgets {

class ListCombo : public QComboBox {
    Q_OBJECT
public:
    explicit ListCombo(QWidget* parent = nullptr);

    // Position of a blank list.
    static constexpr int kBlank = -1;

    // The entry the list names: the picked entry, or the entry whose text
    // equals the typed text; kBlank when the text is empty; nullopt when a
    // typed text names no entry.
    std::optional<int> Position() const;
    // Selects an entry; a position outside the entries clears the
    // selection and the text.
    void SetPosition(int position);
    // Appends entries, as addItems does: the list keeps its entry or its
    // typed text, and a list that had none stands on its first.
    void AddEntries(const QStringList& entries);

private:
    QStringListModel* entries_;
};

// Positions of the lists, in order (kBlank for a blank list). When any list's
// typed text names no entry, shows
// the message box kNotAnEntry (one box) and returns nullopt: the caller
// sends nothing.
std::optional<QList<int>> ResolvePositions(QWidget* parent, const QList<ListCombo*>& lists);

// Runs retranslate (a form's retranslateUi, which rewrites entry texts and,
// with them, the text of a list standing on such an entry) so that every
// list under root keeps what it names: its entry, in the new language, or
// the typed text that names none.
void RetranslateKeepingLists(QWidget* root, const std::function<void()>& retranslate);

// "输入的内容不是列表中的选项，请从列表中选择！" (the source text; shown translated)
extern const char* const kNotAnEntry;

}  // namespace seqwidgets
