#include "StatusPanel.h"

#include <QLabel>

namespace seqwidgets {

StatusPanel::StatusPanel(QWidget* parent) : QStatusBar(parent), panel_(new QLabel(this))
{
    panel_->setObjectName(QStringLiteral("Panel0"));
    panel_->setTextFormat(Qt::PlainText);
    addWidget(panel_, 1);
    setSizeGripEnabled(false);
}

QString StatusPanel::PanelText() const { return panel_->text(); }

void StatusPanel::SetPanelText(const QString& text) { panel_->setText(text); }

void StatusPanel::SetPanelTextNow(const QString& text)
{
    panel_->setText(text);
    panel_->repaint();
}

}  // namespace seqwidgets
