// Status bar with one panel (panel 0) that carries port messages and frame
// echoes; each text replaces the previous one.
#pragma once

#include <QStatusBar>

#include <functional>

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
    // A message in the interface language (a port's state): shown now and
    // rendered again when the language changes, until another text
    // replaces it. Frame echoes are the same in every language and go
    // through SetPanelText.
    void SetTranslatedText(std::function<QString()> render, bool repaintNow = false);

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* panel_;
    std::function<QString()> render_;
};

}  // namespace seqwidgets
