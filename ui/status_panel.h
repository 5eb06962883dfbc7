// A panel of a window's status bar: a label in a sunken frame, so that neighbouring panels read apart, whose
// text is never cut off unseen. A panel that holds a path elides it in the middle (the file name at the end
// is the part that matters) and keeps its whole text for the tool tip's reader and for screen readers; a
// panel that holds short designed texts is made wide enough for the widest of them.
#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

namespace brindlecor {

class StatusPanel : public QLabel {
  public:
    enum class Fit { ElideMiddle, Widest };

    // widest: the texts the panel must show whole (with Fit::Widest).
    StatusPanel(Fit fit, QStringList widest, QWidget* parent);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int widestWidth() const;

    Fit fit_;
    QStringList widest_;
};

}  // namespace brindlecor
