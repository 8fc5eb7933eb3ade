#pragma once

#include <QDialog>

#include <memory>

class TVodAdoPublic;
namespace Ui { class TFrmLanguageEdit; }

// The caption editor: the keys and texts of one section of "language.cs", edited and written back.
// The window that opened it runs its caption pass again afterwards.
class TFrmLanguageEdit : public QDialog
{
    Q_OBJECT
public:
    TFrmLanguageEdit(const TVodAdoPublic &pub, const QString &section, QWidget *parent = nullptr);
    ~TFrmLanguageEdit() override;

    QString section() const { return m_section; }
    // Puts the edit's text into the selected row (nothing without a selection).
    void modifySelected();
    // Writes every row into "language.cs"; true when the file was written.
    bool save();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void load();

    std::unique_ptr<Ui::TFrmLanguageEdit> ui;
    const TVodAdoPublic &m_pub;
    QString m_section;
};
