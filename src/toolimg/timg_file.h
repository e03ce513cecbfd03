#pragma once
// Tool image files: built from a tool's spec, settings and job blocks,
// written atomically, and read back with every fault named by the glossary
// key the station shows for it:
//   READ_FILE_FAIL          the file cannot be read;
//   NOT_TOOLIMG_FILE        not exactly 57,659 bytes, or the container or
//                           the image tag and version are wrong;
//   TOOLIMG_CONTENT_ERROR   the records, settings or job blocks cannot be
//                           read or checked.
// A checksum that holds only says the file is whole. Reading works on any
// thread; the image it gives belongs to the thread that keeps it.

#include "core/record.h"
#include "toolimg/timg_rules.h"
#include "toolimg/tool_img.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <QString>

inline constexpr char READ_FILE_FAIL[] = "READ_FILE_FAIL";
inline constexpr char NOT_TOOLIMG_FILE[] = "NOT_TOOLIMG_FILE";
inline constexpr char TOOLIMG_CONTENT_ERROR[] = "TOOLIMG_CONTENT_ERROR";

// The sum-xor salt of a tool's images: the byte sum of its serial's UTF-8
// bytes, cut to 16 bits, so two backups of one tool carry the same header.
qint64 timg_salt(const QString &sn);

// The whole file: header, spec record, settings block and the 28 job blocks.
// `jobs` must hold SA_JOBS blocks of BLK_JOB_FULL_SIZE bytes (TimgError);
// a value that does not fit its field throws MemDataError.
QByteArray make_toolimg(const Record &spec, const Record &id1, const QList<QByteArray> &jobs);

// The outcome of reading an image.
struct TimgLoad
{
    ToolImage img;  // the image, checked, when ok()
    QString err;    // empty, or READ_FILE_FAIL, NOT_TOOLIMG_FILE, TOOLIMG_CONTENT_ERROR
    QString detail; // what went wrong, for the log
    bool ok() const { return err.isEmpty(); }
};

// The image in the three parts of a body (timg_src_views): its records, the
// settings held against `rules`, the 28 job blocks unpacked and checked
// against the image's own spec. Throws TavoError for content the station
// cannot take (what load_toolimg names TOOLIMG_CONTENT_ERROR).
ToolImage timg_from_parts(const TimgSrcViews &parts, const TimgRecordRules &rules);
// Its first step: the spec record and the settings block read, the settings
// held against `rules`; the job blocks are left empty (and unchecked).
ToolImage timg_settings_from(QByteArrayView spec, QByteArrayView id1, const TimgRecordRules &rules);

// The bytes of a whole file: container, image layout, records, the settings
// held against `rules`, the 28 job blocks unpacked and checked against the
// image's own spec.
TimgLoad load_toolimg(QByteArrayView raw, const TimgRecordRules &rules);
// The same from an open device; at most one byte past an image is read.
TimgLoad read_toolimg(QIODevice &dev, const TimgRecordRules &rules);
// The same from a file; the image takes the file's folder and name.
TimgLoad read_toolimg_file(const QString &path, const TimgRecordRules &rules);

// Reads `path` into `held`, which changes only when the file is a good
// image. Returns the failure's glossary key, empty on success; `detail`
// receives the text for the log.
QString open_toolimg_file(const QString &path, ToolImage &held, const TimgRecordRules &rules,
                          QString *detail = nullptr);

// Writes a whole image atomically (a temporary file renamed into place): a
// failure leaves any earlier file as it was. A link at the file's name is
// refused. Returns the system's error text (the reason of a failed write,
// "No space left on device"), empty on success.
QString save_toolimg_file(const QString &path, QByteArrayView image);
