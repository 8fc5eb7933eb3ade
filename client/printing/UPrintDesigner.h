#pragma once

#include "PrintTemplate.h"
#include "PrintTemplateEngine.h"
#include "PrintTemplateExpr.h"
#include "PrintTemplateSession.h"

#include <QDialog>
#include <QImage>

#include <memory>

class QGraphicsScene;
namespace Ui { class TFrmPrintDesigner; }

// The template designer: the page with its bands, objects dragged into place, their texts,
// fonts and frames edited beside it, and the result with the caller's data shown as it changes.
class TFrmPrintDesigner : public QDialog
{
    Q_OBJECT
public:
    // `data` may be null: the designer then previews with the variables and built-ins only.
    TFrmPrintDesigner(const PrintTemplateSession &session, const PrintTemplate &tpl, const QString &path,
                      const PrintData *data, QWidget *parent = nullptr);
    ~TFrmPrintDesigner() override;

    const PrintTemplate &model() const { return m_tpl; }
    QString path() const { return m_path; }
    bool isModified() const { return m_modified; }
    bool save();

    bool selectBand(const QString &name);
    bool selectObject(const QString &name);
    QString selectedBand() const;
    QString selectedObject() const;
    // As a drag ends: the selected object's top left, in millimetres within its band.
    void moveSelectedTo(const QPointF &mm);

    // New objects go into the selected band (the first data band when none is selected) and
    // become selected; each returns the new object's name, empty when there is no band.
    QString addField(const QString &expression);
    QString addText();
    QString addLine();
    QString addRect();
    QString addImage();
    QString addBand(PrintBandKind kind);
    void deleteSelected();

    // What a field can be: every dataset field, every variable, and the built-ins.
    QStringList fieldChoices() const;

    const PrintReport &previewReport() const { return m_preview; }
    QString previewError() const { return m_previewError; }
    QImage previewImage() const { return m_previewImage; }
    void refreshPreview();

    // "关闭" and Esc: asks whether to keep unsaved changes.
    void reject() override;

    // Called by the canvas.
    void canvasMoved(int band, int object, const QPointF &mm);
    // A text object's text as the canvas shows it: its expressions by what they read.
    QString shownText(int band, const PrintObject &object) const;
    void canvasDragging(bool dragging);

private:
    class BandItem;
    class ObjectItem;

    void rebuildScene();
    void syncSelectionFromScene();
    void loadProperties();
    void applyObject();
    void applyBand();
    void applyPage();
    void changed();
    PrintObject *currentObject();
    int targetBand() const;
    QString addObject(PrintObject obj, const QString &prefix);
    QPointF freeSpot(const PrintBand &band, const QSizeF &size, double width) const;

    std::unique_ptr<Ui::TFrmPrintDesigner> ui;
    const PrintTemplateSession &m_session;
    PrintTemplate m_tpl;
    QString m_path;
    const PrintData *m_data;
    PrintData m_emptyData;
    QGraphicsScene *m_scene = nullptr;
    int m_band = -1;
    int m_object = -1;
    bool m_modified = false;
    bool m_loading = false;
    bool m_rebuilding = false;
    bool m_dragging = false;
    PrintReport m_preview;
    QString m_previewError;
    QImage m_previewImage;
};
