#pragma once
// The message-sequence editor: the name of a message sequence of the job
// being configured, its message time-out in seconds, a text of at most 120
// characters and an image of the sequence-image folder with its preview.
// The twin of the delay-sequence editor: it loads on every show and saves
// through the facade, then returns to the sequence list. GUI thread only.

#include "ui_msgconf.h"
#include "views/frame/confqss.h"
#include "views/jobs/specseqpage.h"

#include <optional>

class MsgConf : public SpecSeqPage, public Ui_MsgConf
{
    Q_OBJECT

public:
    explicit MsgConf(AppWin *appwin, QWidget *parent = nullptr);

    // The page's style sheet: the configuration base without radio buttons,
    // with light scroll bars, the text editor and the preview frame.
    static QssSheet style_sheet();
    // The image names the folder offers, in list order: the ".jpg" names,
    // then ".jpeg", then ".png" (any case, each group in the folder's own
    // order), names longer than 12 characters left out.
    static QStringList image_names(const QString &folder);
    // The path of an image name inside the folder, or none for a name that
    // could lead out of it (a separator, "." or "..", a control character).
    static std::optional<QString> image_path(const QString &folder, const QString &name);

    // Shows the preview of the image list's entry at `index`.
    void load_image(int index);

protected:
    void setup_ui() override;
    void retranslate_self() override;
    std::optional<WatchTable> watching() const override;
    void init_more() override;
    void fill_more() override;
    void save_more(Record &rec) const override;

private:
    void load_img_files(const QString &stored);
};
