// SPDX-License-Identifier: MIT
#include "base/logging.h"
#include "timeline/timelinemessages.h"
#include "window/timeline/ownpoststables.h"
#include "window/timeline/timelinelist.h"
#include "window/widget.h"
#include "window/widgetform.h"

#include <QDebug>
#include <QNetworkReply>

void Widget::onRequestReadyOwnPosts(QByteArray response)
{
    // The body comes from the network: nothing in it may take the window down.
    try {
        qCDebug(lcSkirmish) << "requestReady-OwnPosts";
        qCDebug(lcSkirmish) << "This is JSON format.";
        const OwnPostsDecision decision =
            decideOwnPosts(response, ui->tableWidget_2->rowCount(), ui->tableWidget->rowCount());
        switch (decision.kind) {
        case ParsedJson::Array:
            writeColumnZero(ui->tableWidget_2, decision.timeCells);
            writeColumnZero(ui->tableWidget, decision.textCells);
            break;
        case ParsedJson::Object:
            qCDebug(lcSkirmish) << LoggedText{decision.text};
            if (decision.listed)
                TimelineList::of(ui->listWidget)->append({decision.text});
            break;
        case ParsedJson::OtherValue:
            break;
        default:
            qCDebug(lcSkirmish) << LoggedBody{response};
            qCDebug(lcSkirmish).noquote() << QString::fromStdString(cutForLog(decision.problem));
            break;
        }
    } catch (...) {
        // Only an allocation failure gets here; the reply is dropped.
    }
}

void Widget::t(QNetworkReply *r)
{
    // A reply cut off by abort() is closed and has nothing left to read.
    onRequestReadyOwnPosts(r && r->isOpen() ? r->readAll() : QByteArray());
}
