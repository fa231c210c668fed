// The saved AI report in full, as a sheet over the window: its type, when
// and by which provider it was written, its detail level, the sections it
// was written with and its whole text, selectable and copied in one press.
// It reads the report live and never changes it.
#pragma once

#include <QDialog>
#include <QStringList>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QWidget;

namespace qm {

class SavedReport;

class CopyFeedback;
class ModelContext;
class SystemSymbol;

class ReportViewer : public QDialog {
    Q_OBJECT
public:
    ReportViewer(SavedReport* report, ModelContext* context, QWidget* parent = nullptr);

    SavedReport* report() const { return report_; }
    QLabel* titleLabel() const { return title_; }
    QStringList metaTexts() const;
    QStringList chipTitles() const;
    bool chipsShown() const;
    QPlainTextEdit* content() const { return content_; }
    QAbstractButton* copyButton() const { return copy_; }
    QAbstractButton* closeButton() const { return close_; }
    bool copied() const;
    // The line saying the report could not be read (hidden while what is
    // shown is what is stored).
    QLabel* readFailureLine() const { return unreadLine_; }
    bool showsUnread() const { return unread_; }

    // Reads the report again (done on every change of reports in the store).
    void refresh();

private:
    void showCopied(bool copied);
    void copyReport();
    void showUnread(const QString& error);

    SavedReport* report_;
    ModelContext* context_;
    bool unread_ = false;
    bool everRead_ = false;
    QLabel* unreadLine_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* meta_ = nullptr;
    QHBoxLayout* metaLayout_ = nullptr;
    QWidget* chipArea_ = nullptr;
    QWidget* chipDivider_ = nullptr;
    QHBoxLayout* chipLayout_ = nullptr;
    QPlainTextEdit* content_ = nullptr;
    QAbstractButton* copy_ = nullptr;
    SystemSymbol* copySymbol_ = nullptr;
    QLabel* copyLabel_ = nullptr;
    QAbstractButton* close_ = nullptr;
    CopyFeedback* copyState_ = nullptr;
    QStringList metaTexts_;
    QStringList chips_;
};

} // namespace qm
