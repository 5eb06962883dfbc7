// The Objects and Requests tables over a bench of their own: what they list and filter, edits written as
// the bench and refusals that change nothing, and rows that follow every writer while they watch.
#include "server/window/object_table_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "server/bench/device_bench_fixture.h"
#include "server/emulation/http_responder.h"
#include "server/emulation/serial_protocol.h"
#include "server/window/request_table_model.h"

namespace brindlecor::server {
namespace {

using Bench = brindlecor::testing::NamedBench;

// The key under which the tables list an object known by hash, built from its name through
// deviceHashOf and hashKey, so the expectations below need no spelled-out hash.
QString hashOf(const char* name) {
    return QString::fromStdString(hashKey(deviceHashOf(name)));
}

// The row of the object with this key, in the model given.
QModelIndex cell(const QAbstractItemModel& model, const QString& key, int column) {
    // Rows are matched on the text of the Name column. A missing key records a failure but returns
    // an invalid index, so the test goes on and reports every other check.
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, ObjectTableModel::NameColumn).data() == key) return model.index(row, column);
    ADD_FAILURE() << "no row for " << key.toStdString();
    return {};
}

// Reads column 0 in the model's own row order. On the filter model this is the order and set of
// rows a view would show.
QStringList keys(const QAbstractItemModel& model) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) out << model.index(row, 0).data().toString();
    return out;
}

TEST(ObjectTable, ListsEveryObjectAndFilters) {
    Bench b;
    ObjectTableModel model(b.bench);
    // Seven rows, among them hashOf("total"), which only the "0x004" filter case below names.
    ASSERT_EQ(model.rowCount(), 7);
    const auto row = [&](const QString& key) {
        QStringList texts;
        for (int c = 0; c < ObjectTableModel::ColumnCount; ++c)
            texts << cell(model, key, c).data().toString();
        return texts.join(" | ");
    };
    // Each row is read as Name | Type | Address | Value. A Bit's address column shows its bit
    // ("bit 1") rather than a RAM address.
    EXPECT_EQ(row("temp"), "temp | Byte | 0x0040 | 200");
    EXPECT_EQ(row("level"), "level | Integer | 0x0042 | -1");
    EXPECT_EQ(row("greeting"), "greeting | String | 0x0048 | Hi");
    EXPECT_EQ(row(hashOf("lamp")), hashOf("lamp") + " | Bit | bit 1 | 1");
    EXPECT_EQ(row(hashOf("code")), hashOf("code") + " | Hex | 0x004C | 00");
    EXPECT_EQ(row(hashOf("edge")), hashOf("edge") + " | Integer | 0xFFFF | ")
        << "no value past the top of RAM";

    // A Bit's value is offered as a check state (1 reads Checked) and is switched rather than
    // typed. The edge row and the name column take no edits at all.
    const QModelIndex lamp = cell(model, hashOf("lamp"), ObjectTableModel::ValueColumn);
    EXPECT_EQ(lamp.data(Qt::CheckStateRole), Qt::Checked);
    EXPECT_TRUE(lamp.flags() & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(lamp.flags() & Qt::ItemIsEditable) << "a Bit is a check box";
    EXPECT_TRUE(cell(model, "greeting", ObjectTableModel::ValueColumn).flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(cell(model, hashOf("edge"), ObjectTableModel::ValueColumn).flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(cell(model, "temp", ObjectTableModel::NameColumn).flags() & Qt::ItemIsEditable);
    EXPECT_EQ(cell(model, "temp", ObjectTableModel::ValueColumn).data(Qt::AccessibleDescriptionRole),
              "Value of temp, Byte object");

    // The cases show several filter rules. An empty filter keeps every row in model order. " TEMP
    // " shows that the filter is trimmed and ignores case. "0x004" matches addresses 0x0040 to
    // 0x004C. A lower-case piece of a hash matches that hash.
    ObjectFilterModel filtered(model);
    const struct {
        QString filter;
        QStringList keys;
    } cases[] = {
        {"", keys(model)},
        {" TEMP ", {"temp"}},
        {"integer", {"level", hashOf("edge")}},
        {"bit", {hashOf("lamp")}},
        {"0x004", {"temp", "level", hashOf("total"), "greeting", hashOf("code")}},
        {hashOf("temp").mid(2, 6).toLower(), {"temp"}},
        {"nothing", {}},
    };
    // One filter model serves every case: each setFilter replaces the last filter rather than
    // narrowing it.
    for (const auto& c : cases) {
        filtered.setFilter(c.filter);
        EXPECT_EQ(keys(filtered), c.keys) << c.filter.toStdString();
    }
}

TEST(ObjectTable, EditsAreTheBenchsWritesAndRefusalsChangeNothing) {
    Bench b;
    ObjectTableModel model(b.bench);
    ObjectFilterModel filtered(model);
    // written carries (key, value) and refused carries (key, reason), as read back from the spies
    // below.
    QSignalSpy written(&model, &ObjectTableModel::written);
    QSignalSpy refused(&model, &ObjectTableModel::refused);

    // Status is cleared first, so the change flag seen after the edit can only come from this
    // write.
    b.device.status = 0;
    // The edit goes through the proxy's index, so the filter model must map it to the source row
    // before writing.
    EXPECT_TRUE(filtered.setData(cell(filtered, "temp", ObjectTableModel::ValueColumn), "30", Qt::EditRole));
    EXPECT_EQ(b.device.ram[0x40], 30);
    EXPECT_EQ(b.device.status & kChangeFlag, kChangeFlag) << "through the RAM write operation";
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0], (QVariantList{"temp", "30"}));
    EXPECT_EQ(cell(filtered, "temp", ObjectTableModel::ValueColumn).data(), "30");

    // A Bit is written with CheckStateRole, not EditRole. The byte holding lamp reads 0
    // afterwards.
    EXPECT_TRUE(filtered.setData(cell(filtered, hashOf("lamp"), ObjectTableModel::ValueColumn), Qt::Unchecked,
                                 Qt::CheckStateRole));
    EXPECT_EQ(b.device.ram[0x2E0], 0);
    // Hex input takes a 0x prefix and lower case, and the value reads back as upper case without
    // the prefix.
    EXPECT_TRUE(filtered.setData(cell(filtered, hashOf("code"), ObjectTableModel::ValueColumn), "0x1f",
                                 Qt::EditRole));
    EXPECT_EQ(cell(filtered, hashOf("code"), ObjectTableModel::ValueColumn).data(), "1F");
    EXPECT_TRUE(
        filtered.setData(cell(filtered, "greeting", ObjectTableModel::ValueColumn), "abcd", Qt::EditRole));
    // Four characters fill greeting at 0x48, the most it holds, as the refusal for "hello" below
    // says.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b.device.ram[0x48]), 4), "abcd");

    const struct {
        QString key;
        const char* text;
        const char* reason;
    } cases[] = {
        {"temp", "300", "300 is out of range for a Byte object (0 to 255)"},
        {"level", "abc", "abc"},
        {"greeting", "hello", "holds at most 4"},
        {hashOf("code"), "zz", "zz"},
        {hashOf("edge"), "1", "the object runs past the top of RAM"},
    };
    // RAM and status are snapshotted before the refusals. Afterwards both are checked unchanged,
    // so no refused text may write even part of its value.
    const auto ram = b.device.ram;
    b.device.status = 0;
    for (const auto& c : cases) {
        refused.clear();
        EXPECT_FALSE(
            filtered.setData(cell(filtered, c.key, ObjectTableModel::ValueColumn), c.text, Qt::EditRole))
            << c.text;
        // Each refusal emits exactly one refused signal, naming the key and giving a reason that
        // holds the expected text.
        ASSERT_EQ(refused.size(), 1) << c.text;
        EXPECT_EQ(refused[0][0], c.key);
        EXPECT_TRUE(refused[0][1].toString().contains(c.reason)) << refused[0][1].toString().toStdString();
    }
    EXPECT_EQ(b.device.ram, ram);
    EXPECT_EQ(b.device.status, 0);
    EXPECT_EQ(cell(filtered, "temp", ObjectTableModel::ValueColumn).data(), "30");
}

TEST(ObjectTable, FollowsEveryWriterWhileItWatches) {
    Bench b;
    ObjectTableModel model(b.bench);
    const QModelIndex temp = cell(model, "temp", ObjectTableModel::ValueColumn);
    const QModelIndex lamp = cell(model, hashOf("lamp"), ObjectTableModel::ValueColumn);
    // This write lands before the model watches, so the table still shows 200 and the device has
    // no write observer.
    HttpResponder responder;
    responder.handle(b.device, "GET /set.kvi?temp=7&greeting=abc HTTP/1.0\r\n\r\n");
    EXPECT_EQ(temp.data(), "200") << "not watching yet";
    EXPECT_EQ(b.device.writeObserver(), nullptr);

    // Starting to watch reads every value again, so the earlier HTTP write now shows.
    model.watch(true);
    EXPECT_EQ(temp.data(), "7") << "what changed meanwhile shows once it watches";
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // data() shows the HTTP write at once, but dataChanged is held back and sent with the serial
    // write that follows.
    responder.handle(b.device, "GET /set.kvi?temp=8 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(temp.data(), "8") << "at once, without polling";
    SerialProtocol serial(b.device);
    // The test expects these three serial bytes to leave lamp at 0.
    for (uint8_t byte : {0xA0, 0x01, 0x00}) serial.receive(byte);
    EXPECT_EQ(lamp.data(), "0");
    // The views hear of both changes together, a moment later.
    EXPECT_TRUE(changed.isEmpty());
    // A wait of up to 5000 ms for dataChanged. Exactly one signal arrives, spanning both changed
    // rows (top at or above the lower row, bottom at or below the higher).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 5000));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_LE(changed[0][0].toModelIndex().row(), std::min(temp.row(), lamp.row()));
    EXPECT_GE(changed[0][1].toModelIndex().row(), std::max(temp.row(), lamp.row()));

    // The same image again: the rows stay. Another image: the list is read again once the loader is done.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // A reload of the image under the same name keeps the rows: no modelReset follows.
    b.bench.imageChanged(ImageChange::Reloaded, "same.kvb");
    model.reload();
    EXPECT_EQ(reset.size(), 0);
    // The device is given a one-object image, temp at 0x40 holding 5. The test requires
    // loadImage's result to be false.
    ASSERT_FALSE(b.device.loadImage(
        brindlecor::testing::ImageFixture().object("temp", 0x40, 1, 0x21).ram(0x40, "\x05").bytes()));
    b.bench.imageChanged(ImageChange::Reloaded, "other.kvb");
    // With another image name the model reloads asynchronously. The single reset comes within 5000
    // ms and leaves one row reading 5.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reset.size() == 1; }, 5000));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, ObjectTableModel::ValueColumn).data(), "5");

    // Stopping the watch removes the device's write observer again.
    model.watch(false);
    EXPECT_EQ(b.device.writeObserver(), nullptr) << "a closed panel costs the writers nothing";
}

TEST(RequestTable, KeepsTheLastRequestsAndCompletesThemInPlace) {
    Bench b;
    // The last argument is true for a request still sending, so its Bytes cell stays empty until
    // sent() completes it in place.
    const uint64_t first = b.requests.record(0, "10.0.0.7", "GET /a HTTP/1.0", HttpAnswer::Page, "x", true);
    RequestTableModel model(b.bench);
    model.watch(true);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, RequestTableModel::BytesColumn).data(), "") << "still sending";
    b.requests.record(0, "10.0.0.8", "GET /b?x=1 HTTP/1.0", HttpAnswer::NotFound, "HTTP/1.0 404 Not", false);
    b.requests.sent(first, 1234);
    // Recording and sent() change nothing until catchUp reads the log.
    EXPECT_EQ(model.rowCount(), 1) << "the table reads the log on its own timer, not as the device records";
    model.catchUp();
    ASSERT_EQ(model.rowCount(), 2);
    const auto row = [&](int r) {
        QStringList texts;
        // The row text starts at the Visitor column. The time varies between runs, so it is only
        // checked for its HH:mm:ss.zzz format.
        for (int c = RequestTableModel::VisitorColumn; c < RequestTableModel::ColumnCount; ++c)
            texts << model.index(r, c).data().toString();
        return texts.join(" | ");
    };
    EXPECT_EQ(row(0), "10.0.0.7 | /a | page | 1234");
    EXPECT_EQ(row(1), "10.0.0.8 | /b?x=1 | not found (404) | 0");
    EXPECT_TRUE(
        QTime::fromString(model.index(0, RequestTableModel::TimeColumn).data().toString(), "HH:mm:ss.zzz")
            .isValid());

    // kRequestLogSize new records push the older ones out. After catchUp the table holds exactly
    // that many rows, and row 0 is one of the new ones.
    for (int i = 0; i < static_cast<int>(kRequestLogSize); ++i)
        b.requests.record(0, "10.0.0.9", "GET /c HTTP/1.0", HttpAnswer::Page, "", false);
    model.catchUp();
    EXPECT_EQ(model.rowCount(), static_cast<int>(kRequestLogSize));
    EXPECT_EQ(row(0), "10.0.0.9 | /c | page | 0") << "the oldest went";
}

}  // namespace
}  // namespace brindlecor::server
