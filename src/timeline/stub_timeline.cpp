// Placeholder bodies until the stream reader and own-posts tables land.
#include "app/widget.h"
#include "timeline/streamframer.h"
// Gives StreamFramer and four Widget methods minimal bodies: push ignores its bytes and returns an
// empty result, while reset and bufferedBytes work on the real fields.
StreamFramer::StreamFramer(qsizetype max) : maxLineLength(max) {}
StreamFramer::Result StreamFramer::push(const QByteArray &) { return {}; }
void StreamFramer::reset() { pending.clear(); discarding = false; }
qsizetype StreamFramer::bufferedBytes() const { return pending.size(); }
void Widget::onReadyRead() {}
void Widget::onRequestReadyTimeline(QByteArray) {}
void Widget::onRequestReadyOwnPosts(QByteArray) {}
void Widget::t(QNetworkReply *) {}
