#pragma once

#include <QFrame>
#include <functional>
#include <optional>
#include <string>

#include "app/app_section.h"
#include "ui/main/app_page.h"
#include "ui/menu/menu_presenters.h"

class QVBoxLayout;

namespace gavelink {

// One row of the menu panel: the whole padded rectangle reacts to the pointer; the highlight shows
// under the pointer, deepens while pressed, and a ring marks keyboard focus.
class MenuRow : public RowButton {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 20 + 14;

    explicit MenuRow(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

struct MenuPanelActions {
    std::function<void(std::optional<AppSection>)> openMainWindow;  // no section keeps the current one
    std::function<void(const std::string& approvalId)> reveal;      // after the overview is shown
    std::function<bool()> copyDiagnostics;                          // true when the report was copied
    std::function<void()> quit;
};

// The tray's panel: whether requests wait, the first of them, the sessions, and the fixed actions.
// It shows what it is given; the owner gives it fresh content whenever the state changes. Its width
// is kWidth at the desktops' usual font size and grows with a larger font; its texts wrap in it.
class MenuPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;

    explicit MenuPanel(MenuPanelActions actions, QWidget* parent = nullptr);

    void setContent(const MenuPanelContent& content, const AppLocalization& localization);
    // Opens below the anchor (the tray icon; none means the pointer), or above it when the tray
    // sits at the bottom, and keeps fitting it there as the content changes while open.
    void popUp(const QRect& anchor);
    bool copied() const { return copied_; }

signals:
    void shown();
    void hidden();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void fitToContent();
    void place();
    // What the rows and their shortcuts do.
    void openApplication();
    void openSettings();
    void quitApplication();
    MenuRow* actionRow(const QString& title, const char* symbol, const QString& shortcut);

    MenuPanelActions actions_;
    MenuPanelContent content_;
    std::optional<AppLocalization> localization_;
    QRect anchor_;  // where it last opened, so it stays there as it grows or shrinks
    QPoint at_;
    QVBoxLayout* stack_;
    bool copied_ = false;
};

}  // namespace gavelink
