// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Template placeholders: "(" decimal digits ":" a non-empty text without
// parentheses ")". The template fields fill in the text of the placeholders of
// their number; posting keeps only the inner text.

// Every placeholder replaced by its inner text, scanning once from the start
// (text that a replacement produces is not scanned again).
QString unwrapPlaceholders(const QString &text);

// What a post sends as its status: the unwrapped text with " #skirmish" appended.
QString postText(const QString &tweet);

// The composer text with the inner text of every placeholder numbered exactly
// `number` replaced by fieldText, taken literally (a typed "\1" stays "\1").
// An empty fieldText leaves the text as it is.
QString rewriteTemplateField(const QString &text, int number, const QString &fieldText);
