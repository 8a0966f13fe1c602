/*
 * Shows one text in a label, either as given or made by a stored function, which a language change
 * calls again for as long as render_ is set.
 */
#include "StatusPanel.h"

#include <QEvent>
#include <QLabel>

#include <utility>

namespace seqwidgets {

StatusPanel::StatusPanel(QWidget* parent) : QStatusBar(parent), panel_(new QLabel(this))
{
    panel_->setObjectName(QStringLiteral("Panel0"));
    panel_->setTextFormat(Qt::PlainText);
    addWidget(panel_, 1);
    setSizeGripEnabled(false);
}

QString StatusPanel::PanelText() const { return panel_->text(); }

void StatusPanel::SetPanelText(const QString& text)
{
    // Without this, the next language change would put the old message back over this text.
    render_ = nullptr;
    panel_->setText(text);
}

void StatusPanel::SetPanelTextNow(const QString& text)
{
    SetPanelText(text);
    panel_->repaint();
}

void StatusPanel::SetTranslatedText(std::function<QString()> render, bool repaintNow)
{
    // render must hold a function, since it is called at once.
    render_ = std::move(render);
    panel_->setText(render_());
    if (repaintNow)
        panel_->repaint();
}

void StatusPanel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange && render_)
        panel_->setText(render_());
    QStatusBar::changeEvent(event);
}

}  // namespace seqwidgets
