#include "ui/main/approval_sheet.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>

#include "ui/main/app_page.h"
#include "ui/main/main_presenters.h"
#include "ui/main/symbols.h"
#include "ui/main/widget_parts.h"

namespace gavelink {

ApprovalSheet::ApprovalSheet(const Approval& approval, const AppLocalization& localization, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("approval.sheet"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(580);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(26, 26, 26, 26);
    stack->setSpacing(18);

    heading_ = new QLabel;
    QFont headingFont = font();
    headingFont.setPixelSize(22);
    headingFont.setBold(true);
    heading_->setFont(headingFont);
    stack->addWidget(heading_);

    // The title comes from the agent's hook and the folder may be long: on a screen too short for
    // them they scroll, and the request box and "Close" keep their places below.
    auto* about = new QWidget;
    auto* aboutStack = new QVBoxLayout(about);
    aboutStack->setContentsMargins(0, 0, 0, 0);
    aboutStack->setSpacing(stack->spacing());
    // A title made from a long tool's name, or a folder named by a generator, may hold a word
    // longer than the sheet is wide: it breaks where the line is full rather than being cut.
    title_ = new SelectableText;
    title_->setObjectName(QStringLiteral("approval.sheet.title"));
    title_->setFont(headlineFont(*this));
    aboutStack->addWidget(title_);

    agent_ = new DetailRow(QString(), QString());
    agent_->valueLabel()->setObjectName(QStringLiteral("approval.sheet.agent"));
    aboutStack->addWidget(agent_);

    auto* cwdBox = new QVBoxLayout;
    cwdBox->setSpacing(5);
    cwdTitle_ = new QLabel;
    setTextTone(*cwdTitle_, TextTone::secondary);
    cwd_ = new SelectableText;
    cwd_->setObjectName(QStringLiteral("approval.sheet.cwd"));
    cwd_->setFont(monospacedFont(*this));
    cwdBox->addWidget(cwdTitle_);
    cwdBox->addWidget(cwd_);
    aboutStack->addLayout(cwdBox);
    about_ = new ScrollingBody(about);
    about_->setObjectName(QStringLiteral("approval.sheet.about"));
    stack->addWidget(about_);

    detail_ = new QPlainTextEdit;
    detail_->setObjectName(QStringLiteral("approval.sheet.detail"));
    detail_->setReadOnly(true);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    detail_->setFont(monospacedFont(*this));
    // Commands break where the line is full, as in a terminal; a break after a "-" or "--" would
    // read as another command.
    detail_->setWordWrapMode(QTextOption::WrapAnywhere);
    detail_->setFrameShape(QFrame::NoFrame);
    const QColor box = tintColour(*this, 0.04);
    constexpr int kPadding = 14;
    detail_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgba(%1,%2,%3,%4); border-radius: 8px; padding: %5px; }")
                               .arg(box.red()).arg(box.green()).arg(box.blue()).arg(box.alphaF()).arg(kPadding));
    detail_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Five lines of the request at the least; a taller sheet gives all it gains to the request, not
    // to the gaps between the lines above it.
    const int margin = static_cast<int>(std::ceil(detail_->document()->documentMargin()));
    detail_->setMinimumHeight(5 * QFontMetrics(detail_->font()).lineSpacing() + 2 * (kPadding + margin));
    stack->addWidget(detail_, 1);

    // The desktop's button box places "Close" where its own dialogs do.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    close_ = buttons->button(QDialogButtonBox::Close);
    close_->setObjectName(QStringLiteral("approval.sheet.close"));
    close_->setAutoDefault(false);
    // Escape rejects the dialog as "Close" does; both end in the same finished signal.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    stack->addWidget(buttons);

    retranslate(localization);
    setApproval(approval);
    // A longer title or folder shown while the sheet is open takes its lines from the request box.
    followContentHeight(*this, ContentHeight::atLeast);
}

void ApprovalSheet::setApproval(const Approval& approval) {
    // Setting the same text again would drop the reader's selection and scroll position.
    if (shown_ && *shown_ == approval) return;
    shown_ = approval;
    title_->setText(QString::fromStdString(approval.title));
    // The window list and the task switcher name the request, not just "a request".
    setWindowTitle(title_->text());
    agent_->valueLabel()->setText(QString::fromStdString(agentDisplayName(approval.agent)));
    cwd_->setText(QString::fromStdString(approval.cwd));
    detail_->setPlainText(QString::fromStdString(approval.detail));
}

void ApprovalSheet::retranslate(const AppLocalization& localization) {
    heading_->setText(localization.text("Full request"));
    about_->setAccessibleName(localization.text("About this request"));
    detail_->setAccessibleName(heading_->text());
    agent_->setTitle(localization.text("Agent"));
    cwdTitle_->setText(localization.text("Working directory"));
    close_->setText(localization.text("Close"));
}

}  // namespace gavelink
