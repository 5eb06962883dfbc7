#include "widgets/designed_window.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QIcon>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QUrl>
#include <string>
#include <vector>

#include "common/settings/settings_keys.h"
#include "common/text/number_text.h"
#include "widgets/window_position.h"

namespace brindlecor {

namespace keys = brindlecor::settings;

DesignedWindow::DesignedWindow(std::string_view application, QStringList droppedSuffixes, QWidget* parent)
    : QMainWindow(parent),
      settings_(SettingsStore::forApplication(application)),
      droppedSuffixes_(std::move(droppedSuffixes)) {
    setAcceptDrops(!droppedSuffixes_.isEmpty());
    setWindowIcon(programIcon(
        QString::fromUtf8(application.data(), static_cast<qsizetype>(application.size())).toLower()));
}

QIcon programIcon(const QString& program) {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/%2.png").arg(size).arg(program), QSize(size, size));
    return icon;
}

QAction* DesignedWindow::action(const QString& objectName) const {
    const auto it = actions_.find(objectName);
    return it == actions_.end() ? nullptr : it->second;
}

QString DesignedWindow::droppedFile(const QMimeData* data) const {
    const auto urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    const QString path = urls.front().toLocalFile();
    return droppedSuffixes_.contains(QFileInfo(path).suffix().toLower()) ? path : QString();
}

void DesignedWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void DesignedWindow::dropEvent(QDropEvent* event) {
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    openFromOutside(path);
}

int DesignedWindow::menuBarWidth() const {
    // As the menu bar lays out its items: each caption's room as the style gives it, the spacing before
    // each (and, for balance, after the last), and the bar's margins and frame.
    const QMenuBar* bar = menuBar();
    const QStyle* style = bar->style();
    int width = 0, items = 0;
    for (QAction* action : bar->actions()) {
        if (!action->isVisible() || action->isSeparator()) continue;
        QStyleOptionMenuItem option;
        option.initFrom(bar);
        option.menuItemType = QStyleOptionMenuItem::Normal;
        option.checkType = QStyleOptionMenuItem::NotCheckable;
        option.text = action->text();
        option.font = action->font();
        option.menuRect = bar->rect();
        const QSize text = bar->fontMetrics().size(Qt::TextShowMnemonic, action->text());
        width += style->sizeFromContents(QStyle::CT_MenuBarItem, &option, text, bar).width();
        ++items;
    }
    if (items == 0) return 0;
    width += (items + 1) * style->pixelMetric(QStyle::PM_MenuBarItemSpacing, nullptr, bar);
    return width + 2 * (style->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, bar) +
                        style->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, bar));
}

void DesignedWindow::placeAtStartup(QSize designed) {
    designed_ = designed;
    // Two thirds of the designed size, or as much as every menu caption and the controls need at their
    // smallest when that is more.
    setMinimumSize((designed * 2 / 3).expandedTo(minimumSizeHint()).expandedTo(QSize(menuBarWidth(), 0)));
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const auto remembered = [this](const keys::Key& key, int smallest, int largest) {
        const std::optional<int32_t> value = readRoundedInteger(keys::value(settings_, key));
        return value && *value >= smallest && *value <= largest ? std::optional<int>(*value) : std::nullopt;
    };
    const auto width = remembered(keys::kWidth, minimumWidth(), area.width());
    const auto height = remembered(keys::kHeight, minimumHeight(), area.height());
    resize(width && height ? QSize(*width, *height) : designed_);
    const QSize frame = frameGeometry().size();
    const int top = startupCoordinate(keys::value(settings_, keys::kTop), frame.height(), area.height());
    const int left = startupCoordinate(keys::value(settings_, keys::kLeft), frame.width(), area.width());
    move(left, top);
}

void DesignedWindow::savePosition(SaveRule rule) {
    const bool normal = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    if (normal) {
        settings_.saveSetting(keys::kWidth.name, std::to_string(width()));
        settings_.saveSetting(keys::kHeight.name, std::to_string(height()));
    }
    const QRect frame = frameGeometry();
    if (rule == SaveRule::InsideEdges && (isMinimized() || !savesPosition(frame.top(), frame.left()))) return;
    settings_.saveSetting(keys::kTop.name, std::to_string(frame.top()));
    settings_.saveSetting(keys::kLeft.name, std::to_string(frame.left()));
}

namespace {

// The files of the dialog's folders, or, for a filter of programs, the folders and the files this user may
// run. Qt's own QDir::Executable would not do: in its file model it also hides every entry that may be
// read or written, which is every program and folder.
class ProgramFilter : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setProgramsOnly(bool on) {
        if (on == programsOnly_) return;
        programsOnly_ = on;
        invalidateFilter();
    }
    // In the file model's own order (folders first), which a proxy's sort by text would lose.
    void sort(int column, Qt::SortOrder order) override { sourceModel()->sort(column, order); }

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (!programsOnly_) return true;
        const auto* files = static_cast<const QFileSystemModel*>(sourceModel());
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        return info.isDir() || info.isExecutable();
    }

  private:
    bool programsOnly_ = false;
};

}  // namespace

QStringList filterPatterns(const QString& patterns) {
    QStringList out;
    for (const QString& pattern : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (pattern == QLatin1String("*.*")) return {QStringLiteral("*")};
        out << pattern.toUpper() << pattern.toLower();
    }
    out.removeDuplicates();
    return out;
}

std::optional<QString> openFileDialog(QWidget* parent, const QString& filter, const QString& startFolder) {
    // The captions are shown as they stand, the patterns matched in either case.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList captions;
    std::vector<QStringList> patterns;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        captions << parts[i];
        patterns.push_back(filterPatterns(parts[i + 1]));
    }
    QFileDialog dialog(parent, QStringLiteral("Open"), startFolder);
    dialog.setObjectName(QStringLiteral("CommonDialog1"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(captions);
    auto* model = dialog.findChild<QFileSystemModel*>();
    auto* programs = new ProgramFilter(&dialog);
    programs->setObjectName(QStringLiteral("ProgramFilter"));
    if (model) dialog.setProxyModel(programs);
    const auto usePatterns = [model, programs, captions, patterns](const QString& caption) {
        const qsizetype index = captions.indexOf(caption);
        if (!model || index < 0) return;
        // Programs here carry no ".EXE": a filter for them lists the files that may be run.
        const QStringList& wanted = patterns[static_cast<size_t>(index)];
        const bool programsOnly = wanted.contains(QStringLiteral("*.exe"));
        programs->setProgramsOnly(programsOnly);
        model->setNameFilters(programsOnly ? QStringList{QStringLiteral("*")} : wanted);
    };
    if (!captions.isEmpty()) {
        dialog.selectNameFilter(captions.front());
        usePatterns(captions.front());
    }
    // Queued, so that it comes after the dialog has set the patterns it reads from the caption.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, usePatterns, Qt::QueuedConnection);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

}  // namespace brindlecor
