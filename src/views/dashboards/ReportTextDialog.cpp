/*
 * Builds the whole sheet in the constructor, copying the report's type and content into its
 * widgets; the report pointer is not kept, so the dialog goes on showing the text as it was when
 * the sheet was made.
 */
#include "views/dashboards/ReportTextDialog.h"

#include "views/kit/BrandButton.h"
#include "views/kit/BrandColor.h"
#include "views/kit/BrandFont.h"
#include "views/kit/PlainLabel.h"
#include "model/SavedReport.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qm {

ReportTextDialog::ReportTextDialog(const SavedReport* report, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(report->reportType());
    setAccessibleName(tr("Report"));
    resize(640, 560);
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(plainLabel(report->reportType(), BrandFont::sectionTitle(), BrandColor::textPrimary(), this), 1);
    auto* close = new BrandButton(tr("Close"), QStringLiteral("xmark"), BrandButton::Style::Secondary,
                                  [this] { accept(); }, this);
    close->setAccessibleName(tr("Close"));
    top->addWidget(close);
    column->addLayout(top);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setAccessibleName(tr("Report text"));
    // As plain text, Markdown marks and HTML tags stay literal characters and are not rendered.
    text_->setPlainText(report->reportContent());
    // The stretch gives the text all the height the title row leaves.
    column->addWidget(text_, 1);
}

QString ReportTextDialog::shownText() const { return text_->toPlainText(); }

} // namespace qm
