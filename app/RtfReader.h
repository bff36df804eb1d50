#pragma once
// A small reader of rich text for the about window: paragraphs, bold, italic, underline, font
// sizes, alignment, \uN escapes with their fallback, \'hh escapes in code page 1252 or 1251, and
// the destinations that carry no text (font and colour tables, style sheet, document info,
// pictures, {\*...}) skipped. Bad input never fails: what could be read is shown.

#include <QByteArray>

class QTextDocument;

namespace ip {

// True when Data starts as a rich text file does ("{\rtf").
bool IsRichText(const QByteArray& Data);

// Replaces Document's content by Data: formatted when it is rich text, else as plain UTF-8 text.
void ReadRichText(const QByteArray& Data, QTextDocument& Document);

}  // namespace ip
