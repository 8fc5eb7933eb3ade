#pragma once

#include "GarmentPhotos.h"

#include "client/core/UBase.h"

#include "common/Currency.h"
#include "common/DataPacket.h"

#include <QPixmap>
#include <QVariantMap>

#include <memory>

class TRemoteDataSet;
namespace member {
class FieldBinder;
}
namespace Ui {
class FrmBaseSaleEditGoods;
}

// The bill line editor: one garment or service item with its price, amount, discount and total,
// colour, brand, defects, accessories, tag number and photo. It writes nothing to the server; the
// caller reads the line from it once it was accepted.
//
// Modes, set before showing: a new line (the default: everything can change, the item's price and
// the member's discount are offered); ready (only the tag number); re-wash (tag number and remark);
// view (nothing, no confirm button). In the last three the caller fills the line first.
//
// A photo taken for a new line is written to the photo folder at once under a name no other photo
// has; when the line is abandoned (the window closed without confirming, or the photo cleared) the
// file is removed again. A confirmed line's photo is the caller's from then on.
class TFrmBaseSaleEditGoods : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmBaseSaleEditGoods(QWidget *parent = nullptr);
    ~TFrmBaseSaleEditGoods() override;

    QString GoodsID;                         // G_ID of the item
    Currency VipDiscount = Currency::fromInt(1);
    bool ReadyMode = false;
    bool RewashMode = false;
    bool ViewMode = false;
    bool Accepted = false;

    // The descriptions of D_YW's columns, for the length checks; read on showing when not given.
    void setLineFields(const QList<FieldDef> &fields) { m_lineFields = fields; }
    // Ready, re-wash and view modes: the line's values, by D_YW column name.
    void fillFromLine(const QVariantMap &line);

    // The line as entered, by D_YW column: MarkName, PArea, Contraint, CColor, CH, Amount, YPrice,
    // DisCount, Total, VIPImage, Remark (the garment's own). Empty texts are null.
    QVariantMap lineValues() const;
    TRemoteDataSet *goodsData() const { return m_goods; }
    Currency total() const;
    QString photoName() const;

    void Confirm();                          // sptOK
    void PickColour();
    void PickBrand();
    void PickDefects();
    void PickAccessories();
    void PhotoFromFile();                    // bsSkinSpeedButton1
    void PhotoFromCamera();                  // bsSkinSpeedButton2
    void ClearPhoto();                       // bsSkinSpeedButton3
    void ViewPhoto();                        // a double-click on the photo
    // A photo from a bitmap file or a picture: stored under the line's photo name (a new one when
    // it has none). False with the reason shown.
    bool takePhotoFrom(const QString &sourcePath);
    bool takePhoto(const QImage &picture);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openGoods();
    void showFilledLine();
    void applyMode();
    void recompute();
    void showPhoto();
    bool ensurePhotoName(QString *name);
    void pick(QWidget *box, const QString &categoryKey, bool single);
    Currency price() const;
    Currency discount() const;
    Currency amount() const;

    std::unique_ptr<Ui::FrmBaseSaleEditGoods> ui;
    TRemoteDataSet *m_goods;
    member::FieldBinder *m_goodsView;
    QList<FieldDef> m_lineFields;
    counter::PendingPhotos m_pending;
    QPixmap m_photo;
    QVariantMap m_filledLine;
    Currency m_total;
    bool m_shown = false;
};
