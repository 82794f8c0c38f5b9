#include "ui/menu/copy_text.h"

#include <QClipboard>
#include <QGuiApplication>

namespace gavelink {

TextClipboard systemClipboard() {
    return {[](const QString& text) { QGuiApplication::clipboard()->setText(text); },
            [] { return QGuiApplication::clipboard()->text(); }};
}

bool copyText(const TextClipboard& clipboard, const QString& text) {
    clipboard.set(text);
    // A compositor may refuse the write without saying so; only the read-back tells.
    return clipboard.text() == text;
}

}  // namespace gavelink
