// SPDX-License-Identifier: MIT
#include "window/net/tokenrefusalnotice.h"

#include "window/buttonlabel.h"
#include "window/notices.h"
#include "window/widgetform.h"

// Passes the refusal to the manager's StoredTokenRefusal, adds the authorize steps to its answer
// and shows the result, with button labels read from the form at each call.
void tellStoredTokenRefused(KQOAuthManager *manager, const WidgetForm *ui, const QString &request,
                            const QString &serviceMessage, const RefusedTime &time)
{
    showNotification(withAuthorizeSteps(
        StoredTokenRefusal::of(manager)->refused(request, serviceMessage, time, shownLabel(ui->pushButton_2)),
        shownLabel(ui->pushButton), shownLabel(ui->pushButton_3)));
}
