#pragma once
#include <QString>

// Text rules shared by the record forms (JSON and XML), so a number or a
// string reads the same whichever form a record travels in.

// A JSON string body: backslash, double quote and every control character
// below U+0020 are escaped (the usual short escapes where JSON has one,
// \u00XX otherwise). A name or value from the controller therefore cannot
// break out of its quotes or smuggle a raw line end into a record file.
QString escapeJsonString(const QString &text);

// The text of a double in every record form: six significant digits, trailing
// zeros dropped, exponent form ("1e+06", "1e-05") below 1e-4 and from 1e6.
QString formatRecordDouble(double value);

// Booleans written as text by another program: a decimal integer is true when
// above 0, anything else is true exactly when it reads "true" in any case.
bool parseRecordBool(const QString &text);
