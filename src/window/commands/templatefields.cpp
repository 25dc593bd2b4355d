// SPDX-License-Identifier: MIT
#include "window/widget.h"

#include "commands/templates.h"
#include "window/widgetform.h"

#include <QPlainTextEdit>

// The five fields fill the placeholders numbered 1 to 5, left to right.

void Widget::on_lineEdit_2_textChanged(QString arg1)
{
    replaceTemplateField(1, arg1);
}

void Widget::on_lineEdit_3_textChanged(QString arg1)
{
    replaceTemplateField(2, arg1);
}

void Widget::on_lineEdit_4_textChanged(QString arg1)
{
    replaceTemplateField(3, arg1);
}

void Widget::on_lineEdit_5_textChanged(QString arg1)
{
    replaceTemplateField(4, arg1);
}

void Widget::on_lineEdit_6_textChanged(QString arg1)
{
    replaceTemplateField(5, arg1);
}

void Widget::replaceTemplateField(int number, QString text)
{
    // Clearing a field (as every post does) keeps what was filled in.
    if (text.isEmpty())
        return;
    ui->plainTextEdit->setPlainText(rewriteTemplateField(ui->plainTextEdit->toPlainText(), number, text));
}
