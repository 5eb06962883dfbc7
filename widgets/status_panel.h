// A panel of a window's status bar: a label in a sunken frame, so that neighbouring panels read apart, whose
// text is never cut off unseen. A panel that holds a path shortens its folders in the middle and keeps the
// file's name whole (the part that matters) while the name fits, and keeps its whole text for the tool
// tip's reader and for screen readers; a panel that holds short designed texts is made wide enough for the
// widest of them.
#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

namespace brindlecor {

class StatusPanel : public QLabel {
  public:
    enum class Fit { Path, Widest };

    // widest: the texts the panel must show whole (with Fit::Widest).
    StatusPanel(Fit fit, QStringList widest, QWidget* parent);

    // The text as the panel draws it at its width now.
    QString shownText() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int widestWidth() const;

    Fit fit_;
    QStringList widest_;
};

// A path shortened to width: "…" for the middle of its folders, the file's name (after the last "/" or
// "\\") whole while it fits, and shortened in its own middle, so that its extension shows, when it does not.
QString elidedPath(const QFontMetrics& metrics, const QString& path, int width);

}  // namespace brindlecor
