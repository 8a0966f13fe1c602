// The traffic window (object name "TrafficLog"): the recorder's rows in a
// table that follows the newest row while it is scrolled to the bottom, how
// many older rows were dropped, and "复制" (selected rows), "保存…" (all rows,
// UTF-8, tab-separated) and "清除". Non-modal, opened beside the main window.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;

namespace seqwidgets {

class TrafficRecorder;

class TrafficLog : public QWidget {
    Q_OBJECT
public:
    // A window of its own, owned by parent (the main window).
    TrafficLog(TrafficRecorder* recorder, QWidget* parent);

    QTableView* Table() const { return table_; }
    TrafficRecorder* Recorder() const { return recorder_; }

    // Shows the window to the right of main (inside the screen) the first
    // time, raised and active every time.
    void ShowBeside(QWidget* main);

    void CopySelected();
    bool SaveTo(const QString& path);  // shows a box when the file cannot be written
    void Save();                       // asks where, then SaveTo

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void showDropped();
    void rowsArrived();

    TrafficRecorder* recorder_;
    QTableView* table_;
    QLabel* dropped_;
    QPushButton* copy_;
    QPushButton* save_;
    QPushButton* clear_;
    bool placed_ = false;
    bool followPosted_ = false;
};

}  // namespace seqwidgets
