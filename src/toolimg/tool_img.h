#pragma once
// Tool image: one tool's whole configuration in one file. The file is a
// packed-data container (qovdata.h) whose body holds a 63-byte spec record
// (the tool's identity and limits), the 48-byte ID1 settings block and the 28
// job blocks of 2,055 bytes each, exactly as the tool holds them:
//
//   offset  size    content
//        0      8   container header, sum-xor salted with the serial's byte sum
//        8     63   spec record
//       71     48   ID1 settings block
//      119 57,540   job blocks 1 to 28
//
// 57,659 bytes in all, every number little-endian. Tables, sizes and the free
// functions: any thread. The shared codec instances belong to the GUI thread
// (load_dict on them is fine from any thread).

#include "core/error.h"
#include "core/record.h"
#include "tooldata/mdata.h"
#include "tooldata/specs.h"
#include "tooldata/tool_mdata.h"
#include "toolimg/qovdata.h"
#include "toolimg/tool_chk.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <memory>

inline constexpr char TIMG_TAG[] = "tavotimg";
constexpr int TIMG_TAG_SIZE = 8;
constexpr int TIMG_VER = 1;
inline const QByteArray TIMG_VER_BYTES = QByteArray("\x01\x00", 2);

constexpr int BLK_TIMG_SPEC_SIZE = 63;
constexpr int TIMG_JBLK_SIZE = SA_JOBS * BLK_JOB_FULL_SIZE;                         // 57,540
constexpr int TIMG_BODY_SIZE = BLK_TIMG_SPEC_SIZE + BLK_TOOL_SIZE + TIMG_JBLK_SIZE; // 57,651
constexpr int TIMG_FILE_SIZE = QOVD_HEAD_SIZE + TIMG_BODY_SIZE;                     // 57,659

inline constexpr char TIMG_FILE_EXT[] = ".IMG";

// A body or record that is not a tool image, or image content the station
// cannot take; the text is for the log.
class TimgError : public TavoError
{
public:
    using TavoError::TavoError;
};

// ---- Records and codecs --------------------------------------------------------
// Spec record: tag (8 raw bytes "tavotimg"), ver, fwv, fwv_sa (u16), model and
// sn (20-byte texts), min_sp, max_sp (rpm), min_tor, max_tor (cN.m) (u16),
// ds_sp_pct (u8, master downshift speed in per cent of the highest speed).
const Fldd &timg_spec_fldd();
// The body after the header as three raw fields: spec (63), id1 (48), jblk (57,540).
const Fldd &timg_src_fldd();

MemData &timg_spec_md(); // GUI thread
MemData &timg_src_md();  // GUI thread
MemData &timg_id1_md();  // GUI thread; an ID1 codec of the images' own

// The spec record of a connected tool from its connection record: fwv,
// fwv_sa, model and sn from the record, the limits from its ID2 map `sys`
// (Min_RPM, Max_RPM, Min_Torque, Max_Torque) and ds_sp_pct from its ID1 map
// `tool` (Global_DS_RPM_Percent). A missing field throws TimgError.
Record make_timg_spec(const Record &auth);

// Checks the body of an image file (everything after the header) and splits
// it into the raw spec, id1 and jblk. A wrong tag or version throws TimgError
// with the bytes read; a body shorter than 57,651 bytes throws MemDataError;
// bytes after the first 57,651 are ignored.
Record timg_src_unpack(QByteArrayView img);

// The three parts of a body as views into it, after the same checks.
struct TimgSrcViews
{
    QByteArrayView spec, id1, jblk;
};
TimgSrcViews timg_src_views(QByteArrayView img);

// ---- Image in memory -------------------------------------------------------------

// One job block of an image, unpacked.
struct TimgJob
{
    Record job;                    // the 123-byte job record, by ID5 field name
    QList<Record> seqs;            // per sequence its check record (torques N.m)
    QList<QList<Record>> steps;    // per sequence its steps' check records
    QList<Record> fw_seqs;         // the ID4 maps as read
    QList<QList<Record>> fw_steps; // per sequence the ID3 maps as read
    QList<JobChunk> chunks;        // the writes that restore the block into a tool
};

// The checker's findings for one part of an image.
constexpr int TIMG_ENT_TOOL = 0;
struct TimgFinding
{
    int job = TIMG_ENT_TOOL; // job block 1..28, or TIMG_ENT_TOOL for the tool's settings
    ChkErrs errs;
    // "TOOL" or the job block number.
    QString ent() const;
};

struct ToolImage
{
    explicit ToolImage(QString sn_ = QString());

    QString sn;                 // the tool's serial (a loaded file: the spec's sn)
    int rst = 0;                // stage of a backup: 0 unpack, 1 check, 2 write
    bool prev_tool_dis = false; // the tool was disabled before a backup or restore
    QString dpo;                // folder of the file
    QString fname;              // file name with extension
    Record spec;
    Record id1;
    QList<TimgJob> jobs;               // SA_JOBS entries, block 1 first
    std::shared_ptr<ToolChecker> chkr; // the checker used on the image, or none
    QList<TimgFinding> errs;

    // False for EMPTY_TIMG: no image at all.
    bool has_spec() const { return !spec.isEmpty(); }
};

// No image: every field at its default, an empty spec.
extern const ToolImage EMPTY_TIMG;
