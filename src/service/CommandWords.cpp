/*
 * Splits a command line into words in one pass over its characters. Quoted and unquoted pieces
 * that touch join into one word, so a"b c"d gives "ab cd"; only a blank outside quotes, or the end
 * of the text, finishes a word. On failure words may already hold the words read so far, so
 * callers must check the result first.
 */
#include "CommandWords.h"

namespace {

bool IsBlank(QChar c)
{
  return c == u' ' || c == u'\t' || c == u'\n';
}

}  // namespace

bool SplitCommandWords(const QString& text, QStringList& words, QString& error)
{
  words.clear();
  if (text.contains(QChar(0))) {
    error = QStringLiteral("the command holds a NUL character");
    return false;
  }
  QString word;
  // A word exists once any of its characters or quotes has been read: '' is an empty word.
  bool inWord = false;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text[i];
    if (IsBlank(c)) {
      if (inWord) words << word;
      word.clear();
      inWord = false;
    } else if (c == u'\\') {
      if (i + 1 >= n) {
        error = QStringLiteral("the command ends with a backslash");
        return false;
      }
      ++i;
      // inWord is left alone, so a continuation standing between blanks adds no empty word.
      if (text[i] == u'\n') continue;  // a line continuation
      word += text[i];
      inWord = true;
    } else if (c == u'\'') {
      const qsizetype end = text.indexOf(u'\'', i + 1);
      if (end < 0) {
        error = QStringLiteral("the command has an unterminated single quote");
        return false;
      }
      word += text.mid(i + 1, end - i - 1);
      // The loop's own step then moves past the closing quote.
      i = end;
      inWord = true;
    } else if (c == u'"') {
      inWord = true;
      bool closed = false;
      for (++i; i < n; ++i) {
        const QChar d = text[i];
        if (d == u'"') {
          closed = true;
          break;
        }
        if (d == u'\\' && i + 1 < n) {
          const QChar next = text[i + 1];
          // Before other characters the backslash stays: "\n" typed as two characters inside
          // double quotes keeps both.
          if (next == u'$' || next == u'`' || next == u'"' || next == u'\\' || next == u'\n') {
            ++i;
            if (next != u'\n') word += next;
            continue;
          }
        }
        word += d;
      }
      if (!closed) {
        error = QStringLiteral("the command has an unterminated double quote");
        return false;
      }
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words << word;
  return true;
}
