#pragma once

// Whether a command laid out in lines was broken as a terminal breaks it: only where the width
// forced a break, never early at a hyphen or a slash, so no line ends in a "-" that reads as
// another command.
#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace gavelink::testing {

// Each line but the last, taken with the next character of the text that is not a space (spaces
// hang at the end of a line), would not fit `width`; the lines are the text in order.
inline ::testing::AssertionResult brokenOnlyWhereFull(const QString& text, const QStringList& lines, const QFont& font,
                                                      qreal width) {
    const QFontMetricsF metrics(font);
    qsizetype at = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        while (at < text.size() && text[at] == QLatin1Char(' ')) ++at;
        if (text.mid(at, line.size()) != line)
            return ::testing::AssertionFailure() << "line " << i << " \"" << line.toStdString() << "\" is not the text";
        const qsizetype start = at;
        at += line.size();
        qsizetype next = at;
        while (next < text.size() && text[next] == QLatin1Char(' ')) ++next;
        if (next < text.size() && metrics.horizontalAdvance(text.mid(start, next + 1 - start)) <= width)
            return ::testing::AssertionFailure() << "\"" << line.toStdString() << "\" ends before \""
                                                 << text.mid(next).toStdString() << "\" with room left at width "
                                                 << width;
    }
    return ::testing::AssertionSuccess();
}

// Commands full of options, where breaks at word boundaries fall after "-", "--" and "/".
inline const QStringList& commandsWithOptions() {
    static const QStringList commands{
        QStringLiteral("ln -sfn /opt/gavelink/releases/2026-12-13 /opt/gavelink/current"),
        QStringLiteral("rsync -avz --delete --exclude=node_modules/ src/ deploy@build-host:/srv/gavelink-demo/"),
        QStringLiteral("sudo systemctl restart gavelink-demo.service && journalctl -u gavelink-demo.service -n 50"),
        QStringLiteral("docker-compose -f docker-compose.prod.yml up -d --remove-orphans --force-recreate"),
        QStringLiteral("ctest --preset test -j 4 --output-on-failure --timeout 300 -R work-status-board"),
    };
    return commands;
}

}  // namespace gavelink::testing
