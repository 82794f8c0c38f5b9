#pragma once

#include <QString>
#include <QStringList>

namespace gavelink {

// One readiness notice as its card shows it.
struct NoticeCard {
    QString objectName;  // "overview.notice.service", "settings.notice.notifications", ...
    QString title;
    QString message;  // the reasons' sentences, joined as the language joins sentences
    QString details;  // which file, what it costs: shown whole, never elided

    // Everything the card shows, for telling whether a block of cards must be drawn again.
    QStringList shown() const { return {objectName, title, message, details}; }
};

}  // namespace gavelink
