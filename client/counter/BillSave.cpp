/*
 * Builds a bill's lines, computes what they do to the member's card and stores both in one batch.
 * appendLine fills a line from the item, the entered values, the card and the header; at saving,
 * stampLines writes the header's final values and the points over every line, planBill turns the
 * result into steps, and saveBill runs checks, password, payment and sending in that order. The
 * two datasets are shared by all of this and changed in place. Their change logs are merged only
 * after a successful send, so lines that were not stored still count as new at the next try.
 */
#include "BillSave.h"

#include "CashHeld.h"

#include "client/core/ClientValues.h"

#include "client/member/MemberValues.h"

#include "common/Books.h"
#include "common/ServerConnection.h"

#include <QDebug>

#include <stdexcept>

namespace counter {

namespace {

// The variant holds the Currency itself, so its four places are not passed through a double on the
// way to a field.
QVariant money(Currency c)
{
    return QVariant::fromValue(c);
}

// Returns false so that a caller can report and leave in one statement; a null `error` just drops
// the text.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Sets a field of the line being edited; a column the dataset lacks is an error.
bool put(ClientDataSet &lines, const QString &field, const QVariant &value, QString *error)
{
    if (lines.setValue(field, value))
        return true;
    return fail(error, QStringLiteral("%1: %2").arg(field, lines.errorString()));
}

// appendLine requires each of these in the item's fields and put requires it in the lines, so a
// name added here must exist on both sides.
const QStringList &goodsLineColumns()
{
    static const QStringList columns = {
        QStringLiteral("AG_ID"),     QStringLiteral("GType"),       QStringLiteral("G_ID"),
        QStringLiteral("G_Name"),    QStringLiteral("G_Unit"),      QStringLiteral("G_BarCode"),
        QStringLiteral("G_PY"),      QStringLiteral("TypeName"),    QStringLiteral("I_Price"),
        QStringLiteral("S_Price"),   QStringLiteral("P_Price"),     QStringLiteral("B_Price"),
        QStringLiteral("XNum"),      QStringLiteral("MaxStoreNum"), QStringLiteral("MinStoreNum"),
        QStringLiteral("TCMoney"),   QStringLiteral("UseTime"),     QStringLiteral("Remark"),
        QStringLiteral("FLMoney"),   QStringLiteral("isCH")};
    return columns;
}

// Unlike the item's columns, these may be missing from the entered values; appendLine then leaves
// the field unset.
const QStringList &enteredLineColumns()
{
    static const QStringList columns = {
        QStringLiteral("MarkName"), QStringLiteral("PArea"),  QStringLiteral("Contraint"), QStringLiteral("CColor"),
        QStringLiteral("CH"),       QStringLiteral("Amount"), QStringLiteral("YPrice"),    QStringLiteral("DisCount"),
        QStringLiteral("Total"),    QStringLiteral("VIPImage")};
    return columns;
}

// Copies from the member's current row, so the caller must have the cursor on the right card.
bool copyMember(ClientDataSet &lines, const ClientDataSet &member, QString *error)
{
    for (const auto &[lineColumn, memberColumn] : memberLineColumns())
        if (!put(lines, lineColumn, member.value(memberColumn), error))
            return false;
    return true;
}

// Runs `change` on every line in edit state and posts it; the cursor ends where it was.
bool forEachLine(ClientDataSet &lines, const std::function<bool(ClientDataSet &)> &change, QString *error)
{
    const int keep = lines.currentRow();
    for (int row = 0; row < lines.rowCount(); ++row) {
        if (!lines.setCurrentRow(row) || !lines.edit())
            return fail(error, lines.errorString());
        // Only the failing row is cancelled. Rows before it are posted already and keep their new
        // values.
        if (!change(lines)) {
            lines.cancel();
            return false;
        }
        if (!lines.post())
            return fail(error, lines.errorString());
    }
    if (keep >= 0)
        lines.setCurrentRow(keep);
    return true;
}

bool isText(FieldType type)
{
    return type == FieldType::String || type == FieldType::Memo;
}

} // namespace

const QList<std::pair<QString, QString>> &memberLineColumns()
{
    // Each pair is the line's column, then the card's. They differ where the line needs the name
    // for itself: Aut_ID is the line's own key, so the card's key goes to VIPAut_ID.
    static const QList<std::pair<QString, QString>> columns = {
        {QStringLiteral("VIPAut_ID"), QStringLiteral("Aut_ID")},
        {QStringLiteral("P_VIP"), QStringLiteral("P_VIP")},
        {QStringLiteral("P_Code"), QStringLiteral("P_Code")},
        {QStringLiteral("VIPName"), QStringLiteral("VIPName")},
        {QStringLiteral("VIPType"), QStringLiteral("VIPType")},
        {QStringLiteral("VIPClass"), QStringLiteral("VIPClass")},
        {QStringLiteral("VIPRecord"), QStringLiteral("VIPRecord")},
        {QStringLiteral("VIPTotal"), QStringLiteral("VIPTotal")},
        {QStringLiteral("VIPUseRecord"), QStringLiteral("VIPUseRecord")},
        {QStringLiteral("VIPNoRecord"), QStringLiteral("VIPNoRecord")},
        {QStringLiteral("VIPMoney"), QStringLiteral("VIPMoney")},
        {QStringLiteral("VIPTimes"), QStringLiteral("VIPTimes")},
        {QStringLiteral("VIPUseTimes"), QStringLiteral("VIPUseTimes")},
        {QStringLiteral("VIPDiscount"), QStringLiteral("Discount")},
        {QStringLiteral("JoinDate"), QStringLiteral("JoinDate")},
        {QStringLiteral("VIPBirthDate"), QStringLiteral("VIPBirthDate")},
        {QStringLiteral("VIPNBirthDate"), QStringLiteral("VIPNBirthDate")},
    };
    return columns;
}

// Copies the figures of the current row, so the account does not follow later changes of the
// dataset. Having no row, no current row or no key all count as having no card, and callers need
// to test for that only once.
std::optional<MemberAccount> MemberAccount::of(const ClientDataSet &member)
{
    if (member.isEmpty() || member.currentRow() < 0)
        return std::nullopt;
    const QVariant key = member.value(QStringLiteral("Aut_ID"));
    if (!key.isValid() || key.isNull())
        return std::nullopt;
    MemberAccount a;
    a.key = key.toLongLong();
    a.number = member.value(QStringLiteral("P_VIP")).toString();
    a.cardType = member.value(QStringLiteral("VIPType")).toString();
    a.mobile = member.value(QStringLiteral("VIPMobile")).toString();
    const QVariant discount = member.value(QStringLiteral("Discount"));
    // A card without a discount factor pays full price.
    a.discount = discount.isNull() ? Currency::fromInt(1) : client::asMoney(discount);
    a.balance = client::asMoney(member.value(QStringLiteral("VIPMoney")));
    a.total = client::asMoney(member.value(QStringLiteral("VIPTotal")));
    a.points = client::asMoney(member.value(QStringLiteral("VIPRecord")));
    a.available = client::asMoney(member.value(QStringLiteral("VIPNoRecord")));
    a.usesTaken = client::asMoney(member.value(QStringLiteral("VIPUseTimes")));
    // Keeps only whether a password text was in the row, not the text. saveBill does not rely on
    // this flag but asks through hooks.hasPassword.
    a.passwordRead = !member.value(QStringLiteral("VIPPWD")).toString().isEmpty();
    return a;
}

bool isCountCard(const QString &cardType)
{
    return books::movesUses(cardType);
}

// Adds the signed effect of the totals to the figures read, so positive totals store a bill and
// negative ones undo a line. The result holds new absolute figures, not differences, which is why
// the step that writes them must also check that the card still holds the old ones. Callers catch
// exceptions from the arithmetic.
MemberChange memberChange(const MemberAccount &account, const BillTotals &totals, bool payAtPickup)
{
    // The server checks the card against the same rule.
    const books::MemberFigures moved
        = books::lineEffect(account.cardType, payAtPickup, totals.total, totals.points, totals.amount);
    MemberChange c;
    c.debitsBalance = books::debitsBalance(account.cardType, payAtPickup);
    c.balance = account.balance + moved.balance;
    c.usesTaken = account.usesTaken + moved.usesTaken;
    c.total = account.total + moved.spending;
    c.points = account.points + moved.pointsEarned;
    c.available = account.available + moved.pointsAvailable;
    return c;
}

namespace {

// The card's columns a change writes.
QVariantMap changedValues(const MemberChange &c)
{
    // Used both for the step sent to the server and for the local row in keepStored, so the two
    // cannot drift apart.
    return {
        {QStringLiteral("VIPMoney"), money(c.balance)},       {QStringLiteral("VIPTotal"), money(c.total)},
        {QStringLiteral("VIPRecord"), money(c.points)},       {QStringLiteral("VIPNoRecord"), money(c.available)},
        {QStringLiteral("VIPUseTimes"), money(c.usesTaken)},
    };
}

} // namespace

bool memberChangeStep(const ClientDataSet &member, const MemberChange &change, int failureMessage,
                      client::SaveStep *step, QString *error)
{
    // The key and the five figures that changedValues overwrites. A figure added there belongs
    // here too, or a change made to it by another station would be written over unnoticed.
    const QStringList read = {QStringLiteral("Aut_ID"), QStringLiteral("VIPMoney"), QStringLiteral("VIPTotal"),
                              QStringLiteral("VIPRecord"), QStringLiteral("VIPNoRecord"), QStringLiteral("VIPUseTimes")};
    client::SaveStep out;
    if (!client::modifyStep(QStringLiteral("DPSQL5"), QStringLiteral("select * from P_VIP where Aut_ID=?"), member.fields(),
                            member.data().rows.value(member.currentRow()), read, changedValues(change), &out, error))
        return false;
    // The caller picks the message because the same step serves both saving a bill and deleting a
    // line.
    out.failureMessage = failureMessage;
    *step = out;
    return true;
}

// Adds one line and posts it to the dataset; nothing is sent. JRecord and SFTotal are left unset,
// since they depend on the rules and the way of payment at saving and are filled in by stampLines.
bool appendLine(ClientDataSet &lines, const NewLine &line, const ClientDataSet &member, const BillHeader &header,
                QString *error)
{
    if (!lines.append())
        return fail(error, lines.errorString());
    // Gathering the many puts in one lambda gives them a single exit, where the half-filled row is
    // cancelled.
    auto fill = [&]() -> bool {
        // The defaults of every new line.
        if (!put(lines, QStringLiteral("KID"), line.kid, error) || !put(lines, QStringLiteral("YID"), header.billNo, error)
            || !put(lines, QStringLiteral("YDate"), header.billDate, error)
            || !put(lines, QStringLiteral("EndDate"), header.pickupDate, error)
            || !put(lines, QStringLiteral("BCAut_ID"), header.shift, error)
            || !put(lines, QStringLiteral("EFD"), header.branch.isEmpty() ? QVariant() : QVariant(header.branch), error)
            || !put(lines, QStringLiteral("BID"), 1, error) || !put(lines, QStringLiteral("isPay"), header.payAtPickup, error))
            return false;
        for (const QString &column : goodsLineColumns()) {
            int at = -1;
            for (int i = 0; i < line.goodsFields.size(); ++i)
                if (line.goodsFields[i].name.compare(column, Qt::CaseInsensitive) == 0)
                    at = i;
            // The second test covers an item row shorter than its field list, which would
            // otherwise be read past its end.
            if (at < 0 || at >= line.goodsRow.size())
                return fail(error, QStringLiteral("The item has no %1").arg(column));
            if (!put(lines, column, line.goodsRow[at], error))
                return false;
        }
        for (const QString &column : enteredLineColumns())
            if (line.entered.contains(column) && !put(lines, column, line.entered.value(column), error))
                return false;
        if (!header.staffId.isEmpty()
            && (!put(lines, QStringLiteral("EID"), header.staffId, error)
                || !put(lines, QStringLiteral("EName"), header.staffName, error)))
            return false;
        // The card's columns come last and are the same for every line of the bill, which
        // balanceAfterBill relies on when it looks at the first line only.
        return put(lines, QStringLiteral("Operator"), line.operatorName, error) && copyMember(lines, member, error);
    };
    if (!fill()) {
        lines.cancel();
        return false;
    }
    if (!lines.post())
        return fail(error, lines.errorString());
    return true;
}

bool refreshLineMember(ClientDataSet &lines, const ClientDataSet &member, QString *error)
{
    // Refused before any line is touched, so a missing card cannot change the card columns of the
    // lines.
    if (member.isEmpty())
        return fail(error, QStringLiteral("No member row"));
    return forEachLine(lines, [&](ClientDataSet &l) { return copyMember(l, member, error); }, error);
}

// Reads by row index and so leaves the cursor alone, which lets it run while a grid shows the
// lines. The sums include JRecord, which is up to date only after stampLines.
BillTotals sumLines(const ClientDataSet &lines)
{
    BillTotals totals;
    const int total = lines.fieldIndex(QStringLiteral("Total"));
    const int points = lines.fieldIndex(QStringLiteral("JRecord"));
    const int amount = lines.fieldIndex(QStringLiteral("Amount"));
    for (int row = 0; row < lines.rowCount(); ++row)
        totals.add(client::asMoney(lines.valueAt(row, total)), client::asMoney(lines.valueAt(row, points)),
                   client::asMoney(lines.valueAt(row, amount)));
    return totals;
}

// The lines carry the balance the card had when it was copied into them. For a stored-value card
// with 200 and lines of 30 and 20 the result is 150; if the bill is paid at pick-up, or the card
// is of another type, it stays 200.
std::optional<Currency> balanceAfterBill(const ClientDataSet &lines)
{
    if (lines.isEmpty())
        return std::nullopt;
    auto first = [&](const char *field) { return lines.valueAt(0, lines.fieldIndex(QLatin1String(field))); };
    const Currency before = client::asMoney(first("VIPMoney"));
    const bool debited = client::asText(first("VIPType")) == member::StoredValueCard && !client::asBool(first("isPay"));
    return debited ? before - sumLines(lines).total : before;
}

// Writes the header over all lines, because date, shift, remark or staff may differ from what each
// line got when it was appended. The bill number is not among the fields: it comes from appendLine
// and is replaced only in saveBill.
bool stampLines(ClientDataSet &lines, const BillHeader &header, const PointsRule &rule, const QString &cardType,
                BillTotals *totals, QString *error)
{
    const bool ok = forEachLine(lines, [&](ClientDataSet &l) {
        const bool staff = !header.staffId.isEmpty();
        Currency points;
        // Caught inside the callback so that forEachLine can cancel the row; an exception passing
        // through it would leave the row in edit state.
        try {
            points = linePoints(rule, cardType, client::asMoney(l.value(QStringLiteral("YPrice"))),
                                client::asMoney(l.value(QStringLiteral("Amount"))), client::asMoney(l.value(QStringLiteral("DisCount"))),
                                client::asMoney(l.value(QStringLiteral("FLMoney"))));
        } catch (const std::exception &e) {
            return fail(error, QString::fromUtf8(e.what()));
        }
        // Empty text is stored as null, so a cleared remark or phone does not remain as an empty
        // string.
        auto text = [](const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); };
        // The chain stops at the first field that fails, and its text is the one left in `error`.
        return put(l, QStringLiteral("YDate"), header.billDate, error)
            && put(l, QStringLiteral("EndDate"), header.pickupDate, error)
            && put(l, QStringLiteral("BCAut_ID"), header.shift, error)
            && put(l, QStringLiteral("EFD"), text(header.branch), error) && put(l, QStringLiteral("BID"), 1, error)
            && put(l, QStringLiteral("isPay"), header.payAtPickup, error)
            && put(l, QStringLiteral("MRemark"), text(header.remark), error)
            && put(l, QStringLiteral("DEFD"), text(header.phone), error)
            && put(l, QStringLiteral("EID"), staff ? QVariant(header.staffId) : QVariant(), error)
            && put(l, QStringLiteral("EName"), staff ? text(header.staffName) : QVariant(), error)
            && put(l, QStringLiteral("JRecord"), money(points), error)
            // What the counter took for the line: all of it now, or nothing until the pick-up takes it.
            && put(l, QStringLiteral("SFTotal"),
                   header.payAtPickup ? money(Currency()) : money(client::asMoney(l.value(QStringLiteral("Total")))),
                   error);
    }, error);
    // Summed only after all rows are stamped, since the points have just been written.
    if (ok && totals)
        *totals = sumLines(lines);
    return ok;
}

// For a card that counts uses, an amount of 0.5 is reported and 1 passes. The result is a row
// index, so 0 is a finding and -1 means none.
int firstLineBelowOneUse(const ClientDataSet &lines, const QString &cardType)
{
    if (!isCountCard(cardType))
        return -1;
    const int amount = lines.fieldIndex(QStringLiteral("Amount"));
    for (int row = 0; row < lines.rowCount(); ++row)
        if (client::asMoney(lines.valueAt(row, amount)) < Currency::fromInt(1))
            return row;
    return -1;
}

std::optional<TooLong> firstTooLong(const ClientDataSet &lines)
{
    const QList<FieldDef> &fields = lines.fields();
    for (int row = 0; row < lines.rowCount(); ++row)
        for (int i = 0; i < fields.size(); ++i) {
            // A field without a positive size has no limit to compare with.
            if (!isText(fields[i].type) || fields[i].size <= 0)
                continue;
            const QVariant v = lines.valueAt(row, i);
            // The database counts characters, not UTF-16 units.
            if (!v.isNull() && v.toString().toUcs4().size() > fields[i].size)
                return TooLong{fields[i].name, fields[i].size};
        }
    return std::nullopt;
}

// Only builds the batch; sending is left to saveBill. The lines must be stamped before, because
// their rows and sums are taken as they stand. On failure the caller's plan is untouched.
bool planBill(const ClientDataSet &lines, const ClientDataSet &member, const BillHeader &header, BillPlan *plan,
              QString *error)
{
    const std::optional<MemberAccount> account = MemberAccount::of(member);
    if (!account)
        return fail(error, QStringLiteral("No member row"));
    BillPlan result;
    result.totals = sumLines(lines);
    try {
        result.change = memberChange(*account, result.totals, header.payAtPickup);
    } catch (const std::exception &e) {
        return fail(error, QString::fromUtf8(e.what()));
    }

    // The same shift is stamped into the lines; if it has been closed meanwhile, the bill must not
    // be added to its figures.
    result.plan.steps << client::shiftStillOpen(header.shift);
    // Writes nothing: another station's bill under the same number stops this one.
    result.plan.steps << client::SaveStep::guard(QStringLiteral("DPSQL"),
                                                 QStringLiteral("update D_YW set YID = YID where YID = ?"),
                                                 {header.billNo}, 0, BillNumberTaken);
    // The number is kept as used, also once the lines are deleted: a number used before, by
    // whatever station, stops this one (the unique index refuses it).
    result.plan.steps << client::SaveStep::guard(QStringLiteral("DPSQL"),
                                                 QStringLiteral("insert into D_YWNo (YID) values (?)"),
                                                 {header.billNo}, 1, BillNumberTaken);

    client::SaveStep lineStep;
    lineStep.provider = QStringLiteral("DPSQL1");
    // The condition is never true: the statement names the table and its columns for the inserts
    // and fetches no rows.
    lineStep.sql = QStringLiteral("select * from D_YW where 1<>1");
    lineStep.failureMessage = BillSaveFailed;
    lineStep.fields = lines.fields();
    // Inserted rows need no where fields. The automatic key is left out of the update because the
    // database assigns it.
    for (FieldDef &f : lineStep.fields) {
        f.where = false;
        f.readOnly = false;
        f.update = f.type != FieldType::AutoInc;
    }
    for (const Change &c : lines.delta()) {
        // An update or delete in the log means a line that was stored before. The card's change is
        // computed from all lines, so such a line would be counted a second time.
        if (c.kind != ChangeKind::Insert)
            return fail(error, QStringLiteral("A stored bill's lines are not changed here"));
        lineStep.delta << c;
    }
    // Without this the batch would change the card and use up a number while storing no line.
    if (lineStep.delta.isEmpty())
        return fail(error, QStringLiteral("The bill has no new lines"));
    result.plan.steps << lineStep;

    // In the same batch as the lines, so that the card is not charged for a bill that failed, nor
    // a bill stored without its charge.
    client::SaveStep memberStep;
    if (!memberChangeStep(member, result.change, BillMemberChanged, &memberStep, error))
        return false;
    result.plan.steps << memberStep;

    *plan = result;
    return true;
}

namespace {

// The card's row as stored by the save, without reading it again.
void keepStored(ClientDataSet &member, const MemberChange &c)
{
    if (!member.edit())
        return;
    const QVariantMap values = changedValues(c);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        member.setValue(it.key(), it.value());
    member.post();
    // Makes the new figures the row's unchanged state. The next bill then compares the server's
    // card with these and does not take them for a pending change.
    member.mergeChangeLog();
}

} // namespace

// Goes from checks that need only the window's data, through questions to the operator, to payment
// and storing, so a bill that cannot be stored is stopped before money is taken. Each way out
// returns a message code; most of them have been shown through the hooks already, while
// BillNothing is silent. Lines and member must not be null, as both are dereferenced at once.
int saveBill(const BillSaveInput &input, const BillSaveHooks &hooks, ServerConnection &connection)
{
    ClientDataSet &lines = *input.lines;
    // Shows the code and hands it back, so a check can report and return in one statement.
    auto say = [&](int code) {
        if (hooks.message)
            hooks.message(code);
        return code;
    };
    auto unexpected = [&](const QString &error) {
        if (hooks.unexpected)
            hooks.unexpected(error);
        return int(BillSaveFailed);
    };
    if (lines.isEmpty())
        return BillNothing;
    const std::optional<MemberAccount> account = MemberAccount::of(*input.member);
    if (!account)
        return say(BillNoMember);
    // Its lines would be counted by no rule of the books.
    if (!books::isCardType(account->cardType))
        return say(BillUnknownCardType);

    // A copy, because the number may be replaced further down; the caller's header keeps the old
    // one.
    BillHeader header = input.header;
    BillTotals totals;
    QString error;
    if (!stampLines(lines, header, input.rule, account->cardType, &totals, &error))
        return unexpected(error);
    if (!lines.hasChanges())
        return BillNothing;
    // Checked after stamping, since the remark and phone written there are typed text too.
    if (const std::optional<TooLong> tooLong = firstTooLong(lines)) {
        if (hooks.tooLong)
            hooks.tooLong(*tooLong);
        return BillTextTooLong;
    }
    // A negative bill would pay money out of the card or the till: that is a top-up's business.
    if (totals.total < Currency())
        return say(BillNegativeTotal);
    if (firstLineBelowOneUse(lines, account->cardType) >= 0)
        return say(BillUsesBelowOne);
    // A negative shift means that none is open. Stamping has put it into the local lines, but
    // nothing has been sent.
    if (header.shift < 0)
        return say(BillNoShift);

    bool passwordSet = false;
    // Without this hook passwordSet stays false and no password is asked for.
    if (hooks.hasPassword && !hooks.hasPassword(*account, &passwordSet, &error))
        return unexpected(error.isEmpty() ? QStringLiteral("The card's password could not be asked for") : error);
    if (passwordSet) {
        // No value means cancelled, as does a missing hook. An empty text is a value and goes on
        // to the check.
        const std::optional<QString> typed = hooks.askPassword ? hooks.askPassword() : std::nullopt;
        if (!typed)
            return say(BillPasswordCancelled);
        bool valid = false;
        // Once a password is set, a missing check counts as a failure and not as a pass.
        if (!hooks.checkPassword || !hooks.checkPassword(account->key, *typed, &valid, &error))
            return unexpected(error.isEmpty() ? QStringLiteral("The password could not be checked") : error);
        if (!valid)
            return say(BillPasswordWrong);
    }

    // A balance of 50 covers a bill of 50; with 49 the save ends here, even if the top-up
    // succeeds, because `account` still holds the old balance. The operator saves again with the
    // card as it is then.
    if (!header.payAtPickup && account->cardType == member::StoredValueCard && account->balance < totals.total) {
        say(BillBalanceShort);
        if (hooks.topUp)
            hooks.topUp(account->key);
        return BillBalanceShort;
    }
    // The pad is for cash taken now: a bill debited from the card or paid at pick-up does not open
    // it.
    const bool padAsked = input.tenderPad && books::paidInCashAtCounter(account->cardType, header.payAtPickup);
    // What the batch would find changed since the window read it is found before the pad takes the
    // customer's money, not after.
    if (padAsked) {
        // Both questions answer alike: 0 to go on, a positive message code for a refusal, and a
        // negative value when the question itself failed.
        int check = shiftStillOpenNow(connection, header.shift, &error);
        if (check == 0)
            check = cardUnchangedNow(connection, *input.member, &error);
        if (check < 0)
            return unexpected(error);
        if (check != 0) {
            say(check);
            // The window's card is out of date, so it is read again; the save still ends, since
            // its checks were made on the old figures.
            if (check == BillMemberChanged && hooks.reloadMember)
                hooks.reloadMember();
            return check;
        }
    }

    // A number another station stored meanwhile is replaced; nothing was stored by the try.
    auto store = [&]() -> int {
        // Attempts 0 to 2 may each fetch a new number, so a bill is sent at most four times. The
        // plan is built anew each time, as the number is part of both the guards and the lines.
        for (int attempt = 0;; ++attempt) {
            BillPlan plan;
            if (!planBill(lines, *input.member, header, &plan, &error))
                return unexpected(error);
            const int result = plan.plan.send(connection, &error);
            if (result == BillSaved) {
                // Only after the batch is stored: merging earlier would make the lines look
                // stored, and the next try would find nothing to send.
                lines.mergeChangeLog();
                keepStored(*input.member, plan.change);
                return say(BillSaved);
            }
            if (!error.isEmpty())
                qWarning().noquote() << "bill" << header.billNo << "not stored:" << error;
            if (result == BillNumberTaken && attempt < 3 && hooks.newBillNo) {
                QString number;
                if (!hooks.newBillNo(&number, &error))
                    return unexpected(error);
                header.billNo = number;
                // The lines must take the new number as well; otherwise the guards would reserve
                // one number and the rows would be stored under another.
                if (!forEachLine(lines, [&](ClientDataSet &l) { return put(l, QStringLiteral("YID"), number, &error); }, &error))
                    return unexpected(error);
                continue;
            }
            say(result);
            if (result == BillMemberChanged && hooks.reloadMember)
                hooks.reloadMember();
            return result;
        }
    };
    // A holder passed in by the caller outlives this call and can carry its state to the next try;
    // the local one ends with this save.
    CashHeld own;
    CashHeld &held = input.cashHeld ? *input.cashHeld : own;
    // Storing is passed as a function, not done beforehand, so that payAndStore can place it among
    // the payment hooks.
    const int result = payAndStore(held, totals.total, padAsked, {hooks.askPayment, store, hooks.keepCash, hooks.giveChange});
    return result == 0 ? int(BillNothing) : result;
}

} // namespace counter
