// Writers of timed transcripts (segments with start, end and text) as SRT subtitles, plain
// text and a Word document; every segment text is first converted to simplified Chinese.
#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace syscomm {

// audioRes is a JSON object whose "segments" array holds objects with "start" and "end"
// (seconds, as numbers or numeric texts) and "text". Every writer throws Error on a malformed
// transcript or a file it cannot write; text files are UTF-8 with CR LF line ends. Each writer
// replaces its file as writeFileAtomically does, and refuses the targets that it refuses.

// Numbered SRT blocks. On a failure in the transcript the file is still replaced, with the
// blocks (and lines of the failing block) made before it; the transcript's failure is the one
// thrown, also when that write fails.
void saveFileSrt(const nlohmann::json &audioRes, const QString &saveFile);

// Groups of segments that end within 20 seconds of the previous one, each as a paragraph
// labelled with the wall-clock start (FileCTime + start) in the zone Asia/Shanghai.
// Nothing is written when the transcript cannot be read.
void saveFileWord(const nlohmann::json &audioRes, double FileCTime, const QString &saveFile);

// All texts in one line, joined with "，" and closed with "。"; nothing is written when the
// transcript cannot be read.
void saveFileTxt(const nlohmann::json &audioRes, const QString &saveFile);

} // namespace syscomm
