#include "ListCombo.h"

#include "MessageBox.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QStringListModel>

#include <vector>

namespace seqwidgets {

const char* const kNotAnEntry = QT_TRANSLATE_NOOP("seqwidgets::ListCombo", "输入的内容不是列表中的选项，请从列表中选择！");

ListCombo::ListCombo(QWidget* parent) : QComboBox(parent), entries_(new QStringListModel(this))
{
    // Entries are plain texts: a string list holds them in a fraction of
    // the memory and time of the default item model (the windows carry
    // thousands of them: 255 seconds in each timing list).
    setModel(entries_);
    setEditable(true);
    // Typed text never becomes a new entry.
    setInsertPolicy(QComboBox::NoInsert);
    // Matching is done in Position(); no completion that rewrites the text.
    setCompleter(nullptr);
}

std::optional<int> ListCombo::Position() const
{
    const QString text = currentText();
    const int current = currentIndex();
    if (current >= 0 && itemText(current) == text)
        return current;
    if (text.isEmpty())
        return kBlank;
    const int typed = findText(text, Qt::MatchExactly);
    if (typed >= 0)
        return typed;
    return std::nullopt;
}

void ListCombo::AddEntries(const QStringList& entries)
{
    // One reset of the list: entries added one by one signal a change
    // each, and sixteen timing lists of 255 seconds made that a visible
    // part of korvel's start-up.
    const bool wasEmpty = count() == 0;
    const int current = currentIndex();
    const QString text = currentText();
    entries_->setStringList(entries_->stringList() + entries);
    if (wasEmpty) {
        setCurrentIndex(0);
        return;
    }
    setCurrentIndex(current);
    setEditText(text);
}

void ListCombo::SetPosition(int position)
{
    if (position >= 0 && position < count()) {
        setCurrentIndex(position);
        setEditText(itemText(position));
    } else {
        setCurrentIndex(-1);
        setEditText(QString());
    }
}

std::optional<QList<int>> ResolvePositions(QWidget* parent, const QList<ListCombo*>& lists)
{
    QList<int> positions;
    positions.reserve(lists.size());
    for (const ListCombo* list : lists) {
        const std::optional<int> p = list->Position();
        if (!p) {
            ShowMessage(parent, QCoreApplication::translate("seqwidgets::ListCombo", kNotAnEntry));
            return std::nullopt;
        }
        positions.append(*p);
    }
    return positions;
}

void RetranslateKeepingLists(QWidget* root, const std::function<void()>& retranslate)
{
    struct Kept {
        ListCombo* list;
        std::optional<int> position;
        QString text;
    };
    std::vector<Kept> kept;
    for (ListCombo* list : root->findChildren<ListCombo*>())
        kept.push_back({list, list->Position(), list->currentText()});
    retranslate();
    for (const Kept& k : kept) {
        if (k.position)
            k.list->SetPosition(*k.position);
        else
            k.list->setEditText(k.text);
    }
}

}  // namespace seqwidgets
