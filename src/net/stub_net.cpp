// Placeholder bodies until the service requests land.
#include "app/widget.h"
void Widget::sendTweet(QString) {}
void Widget::on_pushButton_4_clicked() {}
