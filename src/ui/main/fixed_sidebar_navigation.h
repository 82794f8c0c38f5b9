#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "app/app_localization.h"

class QToolButton;

namespace gavelink {

// The transparent strip along the leading edge while the sidebar is hidden: a press followed by a
// release at least 40 px further right brings the sidebar back; dragging moves nothing.
class SidebarRevealEdge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 10;
    static constexpr int kRevealDistance = 40;

    explicit SidebarRevealEdge(QWidget* parent = nullptr);
    std::function<void()> reveal;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<double> pressedAt_;
};

// Two columns: a sidebar of one fixed width and the detail, with a button ("toggle-sidebar") and
// the shortcut Ctrl+Meta+S to hide and show the sidebar. The sidebar's width is `usualWidth` at the
// desktops' usual font size and grows with a larger font, whose texts need the room.
class FixedSidebarNavigation : public QWidget {
    Q_OBJECT
public:
    FixedSidebarNavigation(int usualWidth, QWidget* sidebar, QWidget* detail, QWidget* parent = nullptr);

    bool sidebarVisible() const { return sidebarVisible_; }
    void setSidebarVisible(bool visible);
    void toggleSidebar() { setSidebarVisible(!sidebarVisible_); }
    void retranslate(const AppLocalization& localization);

    QToolButton* toggleButton() const { return toggle_; }
    SidebarRevealEdge* revealEdge() const { return edge_; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToggle();
    void fitSidebarToFont();

    int usualWidth_;
    QWidget* sidebar_;
    QToolButton* toggle_;
    SidebarRevealEdge* edge_;
    bool sidebarVisible_ = true;
    QString showText_, hideText_;
};

}  // namespace gavelink
