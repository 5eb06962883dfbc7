/*
 * Builds plain text-box editors for the Byte, Integer, Long, Hex and String cells of the objects
 * table, and leaves every other type code to the default delegate. createEditor picks a
 * description from the cell's type code and gives it to the box as tooltip and accessible
 * description. setEditorData and setModelData move the text through the model's edit role, and
 * setModelData records in refused_ whether the model took it. eventFilter reads that flag after
 * committing on Enter, so the editor closes only when the value was written.
 */
#include "server/window/value_editor.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "common/format/image_layout.h"
#include "server/emulation/object_value.h"
#include "server/window/object_table_model.h"

namespace brindlecor::server {

namespace img = brindlecor::image;

QWidget* ValueEditorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    // The type code comes from the model's TypeCodeRole and is matched against the image layout's
    // type constants.
    const int type = index.data(ObjectTableModel::TypeCodeRole).toInt();
    QString description;
    if (type == img::kTypeByte || type == img::kTypeInteger || type == img::kTypeLong) {
        // The bounds in the text come from valueRange for this type code, so the description
        // follows whatever range it reports.
        const ValueRange range = valueRange(static_cast<uint8_t>(type));
        description = QStringLiteral("A whole number from %1 to %2, or 0x and hexadecimal digits")
                          .arg(range.low)
                          .arg(range.high);
    } else if (type == img::kTypeHex) {
        description = QStringLiteral("Two hexadecimal digits, 00 to FF");
    } else if (type == img::kTypeString) {
        // The character limit shown is the object's size from SizeRole, not a limit on the box
        // itself.
        description = QStringLiteral("Text of at most %1 characters")
                          .arg(index.data(ObjectTableModel::SizeRole).toInt());
    } else {
        // Any other type code gets the default editor, which setEditorData and setModelData pass
        // on to the base class as well.
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    // No length limit and no validator: a key that the object could not take would be dropped unseen; the
    // bench refuses the value instead, and says why.
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setAccessibleName(
        QStringLiteral("Value of %1").arg(index.data(ObjectTableModel::KeyRole).toString()));
    // One description serves both the screen reader and the tooltip, with the keys added only for
    // the screen reader.
    editor->setAccessibleDescription(description + QStringLiteral("; Enter writes it, Escape leaves it"));
    editor->setToolTip(description);
    return editor;
}

void ValueEditorDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(index.data(Qt::EditRole).toString());
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

void ValueEditorDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                       const QModelIndex& index) const {
    // refused_ is mutable because this override is const, and it carries setData's answer back to
    // eventFilter.
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        refused_ = !model->setData(index, line->text(), Qt::EditRole);
    else
        QStyledItemDelegate::setModelData(editor, model, index);
}

bool ValueEditorDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* line = qobject_cast<QLineEdit*>(object);
    // Only key presses on a text box are handled here; Escape and every other event go to the base
    // filter.
    if (line && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Written, the editor closes; refused, it stays with the text as typed while the panel says why.
            refused_ = false;
            emit commitData(line);
            if (!refused_) emit closeEditor(line, QAbstractItemDelegate::NoHint);
            // Consuming the key keeps the base filter from committing and closing a second time.
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

}  // namespace brindlecor::server
