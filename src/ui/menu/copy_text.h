#pragma once

#include <QString>
#include <functional>

namespace gavelink {

// A plain-text clipboard: what it is asked to hold and what it holds now.
struct TextClipboard {
    std::function<void(const QString&)> set;
    std::function<QString()> text;
};
TextClipboard systemClipboard();

// Puts `text` on the clipboard without clearing it first, so a refused write leaves the earlier
// contents; true only when the clipboard reads back exactly `text`.
bool copyText(const TextClipboard& clipboard, const QString& text);

}  // namespace gavelink
