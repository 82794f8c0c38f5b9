#pragma once

#include <QDialog>
#include <optional>

#include "app/app_localization.h"
#include "core/approvals/approval.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace gavelink {

class DetailRow;
class ScrollingBody;
class SelectableText;

// One request in full: title, agent, working folder and the whole request text, all selectable,
// with "Close" (and Escape) to dismiss it. Window-modal over the main window.
class ApprovalSheet : public QDialog {
    Q_OBJECT
public:
    ApprovalSheet(const Approval& approval, const AppLocalization& localization, QWidget* parent = nullptr);

    void setApproval(const Approval& approval);
    void retranslate(const AppLocalization& localization);
    const std::string& approvalId() const { return shown_->id; }

private:
    std::optional<Approval> shown_;
    QLabel* heading_;
    ScrollingBody* about_;
    SelectableText* title_;
    DetailRow* agent_;
    QLabel* cwdTitle_;
    SelectableText* cwd_;
    QPlainTextEdit* detail_;
    QPushButton* close_;
};

}  // namespace gavelink
