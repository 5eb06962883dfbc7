/*
 * Gives the Objects table's value cells editors chosen by the object's type code, which is read
 * with the key and size from ObjectTableModel's own roles. createEditor builds the widget and sets
 * its accessible name and description. setEditorData fills the editor from the cell's edit text,
 * and setModelData hands the edited value back to the model as text, which the model writes
 * through the bench.
 */
#include "server/shell/window/value_editor.h"

#include <QLineEdit>
#include <QSpinBox>

#include "common/image_layout.h"
#include "server/emulation/object_value.h"
#include "server/shell/window/object_table_model.h"

namespace brindlecor::server {

namespace img = brindlecor::image;

QWidget* ValueEditorDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    const int type = index.data(ObjectTableModel::TypeCodeRole).toInt();
    const QString name = QStringLiteral("Value of %1").arg(index.data(ObjectTableModel::KeyRole).toString());
    QWidget* editor = nullptr;
    QString description;
    if (type == img::kTypeByte || type == img::kTypeInteger || type == img::kTypeLong) {
        const ValueRange range = valueRange(static_cast<uint8_t>(type));
        auto* box = new QSpinBox(parent);
        box->setRange(static_cast<int>(range.low), static_cast<int>(range.high));
        description = QStringLiteral("A whole number from %1 to %2").arg(range.low).arg(range.high);
        editor = box;
    } else if (type == img::kTypeHex) {
        auto* box = new QLineEdit(parent);
        // "0x" and two digits.
        box->setMaxLength(4);
        description = QStringLiteral("Two hexadecimal digits, 00 to FF");
        editor = box;
    } else if (type == img::kTypeString) {
        auto* box = new QLineEdit(parent);
        const int size = index.data(ObjectTableModel::SizeRole).toInt();
        box->setMaxLength(size);
        description = QStringLiteral("Text of at most %1 characters").arg(size);
        editor = box;
    } else {
        // Any other type code gets the default editor, without the accessible name, description
        // and tool tip set below.
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    editor->setAccessibleName(name);
    editor->setAccessibleDescription(description + QStringLiteral("; Enter writes it, Escape leaves it"));
    editor->setToolTip(description);
    return editor;
}

void ValueEditorDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QString value = index.data(Qt::EditRole).toString();
    if (auto* box = qobject_cast<QSpinBox*>(editor))
        box->setValue(value.toInt());
    else if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(value);
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

void ValueEditorDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                       const QModelIndex& index) const {
    if (auto* box = qobject_cast<QSpinBox*>(editor)) {
        // Takes in text typed but not yet interpreted, so value() is what the box shows when the
        // edit ends.
        box->interpretText();
        // The number goes back as text, the same form the line edits give, for the model to parse.
        model->setData(index, QString::number(box->value()), Qt::EditRole);
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        model->setData(index, line->text(), Qt::EditRole);
    } else {
        QStyledItemDelegate::setModelData(editor, model, index);
    }
}

}  // namespace brindlecor::server
