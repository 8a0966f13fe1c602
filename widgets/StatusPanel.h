// Status bar with one panel (panel 0) that carries port messages and frame
// echoes; each text replaces the previous one.
#pragma once

#include <QStatusBar>

class QLabel;

namespace seqwidgets {

class StatusPanel : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusPanel(QWidget* parent = nullptr);

    QString PanelText() const;
    void SetPanelText(const QString& text);
    // Sets the text and repaints at once, without waiting for the event loop.
    void SetPanelTextNow(const QString& text);

private:
    QLabel* panel_;
};

}  // namespace seqwidgets
