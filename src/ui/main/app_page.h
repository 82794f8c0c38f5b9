#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <memory>

#include "ui/main/widget_parts.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace gavelink {

// The frame of every page of the main window: a vertically scrolling column with the title row
// (title, then the header actions at the trailing end) above the content, 32 px around it, capped
// at 860 px unless the page fills the width, on the page background. Focus that enters the page
// from outside it (Tab or Shift+Tab from the sidebar, a mnemonic, code) is brought into view.
class AppPage : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 860;
    static constexpr int kPadding = 32;

    AppPage(const QString& title, bool fillsWidth, QWidget* parent = nullptr);
    ~AppPage() override;

    // Scrolls so that `target` (inside this page) is centred in the visible area, and keeps it
    // there while the page and the window around it settle (a page just shown, a window just
    // opened, cards still being placed), until the user scrolls, clicks or types in the window, or
    // the target goes.
    void centreOn(QWidget* target);

    void setTitle(const QString& title);
    // The least width at which nothing on the page runs past its visible edge: the widest row's
    // least width, the padding, and room for the scroll bar. The page never scrolls sideways, so a
    // window narrower than this would cut the page off.
    int leastWidth() const;
    QHBoxLayout* headerActions() const { return headerActions_; }
    QVBoxLayout* content() const { return content_; }
    QWidget* column() const { return column_; }

signals:
    // The page's rows came to need another least width: a larger font, a translation, new content.
    void leastWidthChanged();

protected:
    bool event(QEvent* event) override;

private:
    void seen(QWidget* widget, QEvent* event);
    void focusArrived(QWidget* now, Qt::FocusReason reason);
    void followCentred(QWidget* moved);
    void centreNow();

    QWidget* column_;
    QLabel* title_;
    QHBoxLayout* headerActions_;
    QVBoxLayout* content_;
    QPointer<QWidget> centred_;
    bool centrePosted_ = false;
    bool focusInside_ = false;
    int leastWidth_ = 0;
    std::unique_ptr<QObject> watch_;  // last: it goes first, before anything it reports on
};

// A label and a value on one line; the value is shown as it stands, selectable, and wraps
// right-aligned while the label keeps to the left.
class DetailRow : public QWidget {
    Q_OBJECT
public:
    DetailRow(const QString& title, const QString& value, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QLabel* valueLabel() const { return value_; }

private:
    QLabel* title_;
    QLabel* value_;
};

// A headline over a block of content, taking the full width.
class TitledSection : public QWidget {
    Q_OBJECT
public:
    TitledSection(const QString& title, QWidget* content, QWidget* parent = nullptr);
    void setTitle(const QString& title);

private:
    QLabel* title_;
};

// A button whose face is the widgets in its layout: the whole rectangle is the hit area. Its
// content is kept clear of its edge, where the keyboard's focus ring goes.
class RowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RowButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace gavelink
