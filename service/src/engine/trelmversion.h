#pragma once
#include <QByteArray>
#include <QString>

// What the update manager's "-v" output says of its version: the text after
// the product name ("Trelm 8.1.0" gives "8.1.0"), its major and minor joined
// by a dot, and whether a manager of that version may run at all. The
// output is the manager's and taken as it comes: anything gives an answer.
struct CTrelmVersion
{
    // The version text after the product name, trimmed.
    QString text;
    // Major "." minor; empty when the text has no dot.
    QString majorMinor;
    // 8 or later, or 7 with a minor of 4 or more; a part that is no
    // number counts as 0.
    bool usable = false;

    // The standard output of the version run, read as Latin-1 up to its
    // first NUL byte.
    static CTrelmVersion fromOutput(const QByteArray &output);
};
