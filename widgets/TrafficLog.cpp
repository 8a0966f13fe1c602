/*
 * Shows the recorder's rows in a table window with buttons to copy, save and clear them. The
 * recorder is the table's model and also makes the exported text, so this code holds no rows, only
 * view state. New rows reach rowsArrived through the model's signal, where repainting is held back
 * and the end is kept in view. A language change runs retranslate, which also has the recorder
 * announce its reworded cells. Two flags remember that the window has been placed and that a
 * scroll is already queued.
 */
#include "TrafficLog.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "MessageBox.h"
#include "TrafficRecorder.h"
#include "Words.h"

namespace seqwidgets {

namespace {
constexpr int kRepaintMs = 100;
}  // namespace

TrafficLog::TrafficLog(TrafficRecorder* recorder, QWidget* parent)
    : QWidget(parent, Qt::Window), recorder_(recorder)
{
    setObjectName(QStringLiteral("TrafficLog"));
    // An open log does not keep the program running once the main window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("TrafficTable"));
    table_->setModel(recorder_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    // Rows of one fixed height: ten thousand of them cost no measuring.
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
    table_->horizontalHeader()->setStretchLastSection(true);
    // Room for the longest reply of either unit (18 bytes) and a status line.
    const QFontMetrics metrics = table_->fontMetrics();
    table_->setColumnWidth(TrafficRecorder::TimeColumn, metrics.horizontalAdvance(QStringLiteral("00:00:00.000")) + 16);
    // Three characters are allowed for each byte, so 18 bytes need 54, plus 16 pixels of margin.
    table_->setColumnWidth(TrafficRecorder::BytesColumn, metrics.horizontalAdvance(QString(18 * 3, QLatin1Char('0'))) + 16);

    dropped_ = new QLabel(this);
    dropped_->setObjectName(QStringLiteral("DroppedLabel"));
    copy_ = new QPushButton(this);
    copy_->setObjectName(QStringLiteral("CopyButton"));
    save_ = new QPushButton(this);
    save_->setObjectName(QStringLiteral("SaveButton"));
    clear_ = new QPushButton(this);
    clear_->setObjectName(QStringLiteral("ClearButton"));
    for (QPushButton* b : {copy_, save_, clear_})
        b->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(dropped_);
    buttons->addStretch(1);
    buttons->addWidget(copy_);
    buttons->addWidget(save_);
    buttons->addWidget(clear_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);

    connect(copy_, &QPushButton::clicked, this, &TrafficLog::CopySelected);
    connect(save_, &QPushButton::clicked, this, &TrafficLog::Save);
    // Needs no slot here: the model reset empties the table, and DroppedChanged updates the label
    // if the count was not zero.
    connect(clear_, &QPushButton::clicked, recorder_, &TrafficRecorder::Clear);
    connect(recorder_, &TrafficRecorder::DroppedChanged, this, &TrafficLog::showDropped);
    connect(recorder_, &QAbstractItemModel::rowsInserted, this, &TrafficLog::rowsArrived);

    // Needs the widgets above to exist, and must come before resize, which adds up the direction
    // column width set here.
    retranslate();
    resize(table_->columnWidth(TrafficRecorder::TimeColumn) + table_->columnWidth(TrafficRecorder::DirectionColumn)
               + table_->columnWidth(TrafficRecorder::BytesColumn) + metrics.horizontalAdvance(QString(80, QLatin1Char('n'))),
           440);
}

void TrafficLog::retranslate()
{
    setWindowTitle(tr("通信记录"));
    copy_->setText(tr("复制"));
    save_->setText(tr("保存…"));
    clear_->setText(tr("清除"));
    showDropped();
    recorder_->Retranslate();
    // The direction words differ in length from one language to the other.
    const QFontMetrics metrics = table_->fontMetrics();
    // The widest of the header and the four words decides: if that is 52 pixels, the column
    // becomes 52 + 16 = 68.
    int direction = metrics.horizontalAdvance(recorder_->headerData(TrafficRecorder::DirectionColumn, Qt::Horizontal).toString());
    for (const words::Direction d : {words::Direction::Sent, words::Direction::NotSent, words::Direction::Received,
                                     words::Direction::Port})
        direction = std::max(direction, metrics.horizontalAdvance(words::DirectionWord(d)));
    table_->setColumnWidth(TrafficRecorder::DirectionColumn, direction + 16);
}

void TrafficLog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void TrafficLog::showDropped()
{
    const long long n = recorder_->Dropped();
    dropped_->setVisible(n > 0);
    if (n > 0)
        dropped_->setText(tr("较早的 %1 条记录已丢弃（只保留最新的 %2 条）").arg(n).arg(recorder_->Capacity()));
}

// Rows may come by the thousand (a unit flooding the line): the table is
// repainted at most every kRepaintMs while they do, not once per row, and
// keeps the newest row in sight while it sits at its bottom. Nothing runs
// once the rows stop.
void TrafficLog::rowsArrived()
{
    // A hidden window needs no scrolling or repainting; ShowBeside goes to the newest row when it
    // shows the window again.
    if (!isVisible())
        return;
    // The first row after a pause turns painting off and starts the timer. Rows that follow find
    // updates already off and start no other, so 50 rows within 100 ms end in one repaint when
    // updates come back on.
    if (table_->updatesEnabled()) {
        table_->setUpdatesEnabled(false);
        QTimer::singleShot(kRepaintMs, this, [this] { table_->setUpdatesEnabled(true); });
    }
    QScrollBar* bar = table_->verticalScrollBar();
    // A bar short of its maximum means the user has scrolled up, so the view stays where it is.
    // The flag lets a burst of rows share one queued scroll.
    if (followPosted_ || bar->value() < bar->maximum())
        return;
    followPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            followPosted_ = false;
            table_->scrollToBottom();
        },
        Qt::QueuedConnection);
}

void TrafficLog::ShowBeside(QWidget* main)
{
    // Only the first showing places the window; later ones leave it where the user put it. A main
    // frame at x 0 and 800 wide has right() 799, so the log starts at x 807.
    if (!placed_ && main) {
        placed_ = true;
        const QRect frame = main->frameGeometry();
        QRect r(QPoint(frame.right() + 8, frame.top()), size());
        if (QScreen* s = main->screen()) {
            const QRect avail = s->availableGeometry();
            r.setSize(r.size().boundedTo(avail.size()));
            resize(r.size());
            if (r.right() > avail.right())
                r.moveRight(avail.right());
            if (r.bottom() > avail.bottom())
                r.moveBottom(avail.bottom());
            // The size was cut to the screen first, so these last two steps cannot push the far
            // edges out again. They matter when the main window hangs over the left or top edge.
            r.moveLeft(std::max(r.left(), avail.left()));
            r.moveTop(std::max(r.top(), avail.top()));
        }
        move(r.topLeft());
    }
    // Must be read before show(). A window that was already visible keeps its scroll position.
    const bool wasHidden = !isVisible();
    show();
    raise();
    activateWindow();
    if (wasHidden)
        table_->scrollToBottom();
}

void TrafficLog::CopySelected()
{
    QList<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        rows << index.row();
    // Text() takes an empty list to mean every row, so without this return an empty selection
    // would copy the whole log.
    if (rows.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(recorder_->Text(rows));
}

bool TrafficLog::SaveTo(const QString& path)
{
    QString error;
    if (recorder_->SaveTo(path, &error))
        return true;
    ShowMessage(this, tr("无法保存 %1：%2").arg(QDir::toNativeSeparators(path), error));
    return false;
}

void TrafficLog::Save()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("保存通信记录"), QDir::home().filePath(QStringLiteral("traffic.txt")),
                                                      tr("文本文件 (*.txt);;所有文件 (*)"));
    // The path is empty when the user cancels the dialog.
    if (!path.isEmpty())
        SaveTo(path);
}

}  // namespace seqwidgets
