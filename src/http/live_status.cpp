#include "http/live_status.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "base/platform/calendar_time.h"
#include "base/text/json_text.h"

namespace dedar::http {

using text::jsonText;

namespace {

const char* upDown(bool up) { return up ? "\"up\"" : "\"down\""; }

}  // namespace

std::string isoUtc(SystemTime at) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(at);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at - seconds).count();
    const std::time_t whole = std::chrono::system_clock::to_time_t(seconds);
    const std::tm utc = platform::utcCalendarTime(whole);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

SystemTime localMoment(const DateTime& local) {
    std::tm fields{};
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hour;
    fields.tm_min = local.minute;
    fields.tm_sec = local.second;
    return std::chrono::system_clock::from_time_t(platform::localMoment(fields)) +
           std::chrono::milliseconds(local.millisecond);
}

LiveStatus::LiveStatus(std::string version, SystemTime started)
    : version_(std::move(version)), started_(started), linkSince_(started), databaseSince_(started) {}

bool LiveStatus::setLink(bool up, SystemTime at) {
    const std::lock_guard lock(mutex_);
    if (linkUp_ == up) return false;
    linkUp_ = up;
    linkSince_ = at;
    return true;
}

bool LiveStatus::setDatabase(bool up, SystemTime at) {
    const std::lock_guard lock(mutex_);
    if (databaseUp_ == up) return false;
    databaseUp_ = up;
    databaseSince_ = at;
    return true;
}

bool LiveStatus::setDatabaseError(std::string error) {
    const std::lock_guard lock(mutex_);
    if (databaseError_ == error) return false;
    databaseError_ = std::move(error);
    return true;
}

void LiveStatus::messageReceived(SystemTime at) {
    messages_.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard lock(mutex_);
    lastMessage_ = at;
}

bool LiveStatus::setDisplay(const std::string& operation, SystemTime at) {
    const std::lock_guard lock(mutex_);
    if (display_ == operation) return false;
    const bool known = display_.has_value();
    display_ = operation;
    displaySince_ = known ? std::optional(at) : std::nullopt;
    return known;
}

std::string LiveStatus::displayJson() const {
    const std::lock_guard lock(mutex_);
    return displayJsonLocked();
}

std::string LiveStatus::displayJsonLocked() const {
    if (!display_) return "null";
    const bool none = *display_ == "-1";
    return std::string("{\"operation\":") + (none ? std::string("null") : jsonText(*display_)) +
           ",\"since\":" + (displaySince_ ? jsonText(isoUtc(*displaySince_)) : std::string("null")) + "}";
}

bool LiveStatus::setAlarm(const RadioAlarm& alarm) {
    const std::lock_guard lock(mutex_);
    if (alarm_ == alarm) return false;
    alarm_ = alarm;
    return true;
}

std::string LiveStatus::alarmJson() const {
    const std::lock_guard lock(mutex_);
    return alarmJsonLocked();
}

std::string LiveStatus::alarmJsonLocked() const {
    if (!alarm_) return "null";
    return "{\"code\":" + jsonText(alarm_->code) + ",\"label\":" + jsonText(alarm_->label) +
           ",\"time\":" + jsonText(isoUtc(alarm_->at)) + "}";
}

void LiveStatus::addPart(std::string name, std::function<std::string()> json) {
    parts_.emplace_back(std::move(name), std::move(json));
}

bool LiveStatus::setLinkError(const std::optional<std::string>& why) {
    const std::lock_guard lock(mutex_);
    return std::exchange(linkError_, why) != why;
}

bool LiveStatus::linkUp() const {
    const std::lock_guard lock(mutex_);
    return linkUp_;
}

bool LiveStatus::databaseUp() const {
    const std::lock_guard lock(mutex_);
    return databaseUp_;
}

std::string LiveStatus::partsJson() const {
    std::string text;
    for (const auto& [name, json] : parts_) text += "," + jsonText(name) + ":" + json();
    return text;
}

std::string LiveStatus::json(SystemTime now) const {
    const std::lock_guard lock(mutex_);
    return std::string("{\"link\":") + upDown(linkUp_) + ",\"since\":" + jsonText(isoUtc(linkSince_)) +
           ",\"database\":" + upDown(databaseUp_) + ",\"databaseSince\":" + jsonText(isoUtc(databaseSince_)) +
           ",\"databaseError\":" + (databaseError_.empty() ? std::string("null") : jsonText(databaseError_)) +
           ",\"lastMessage\":" + (lastMessage_ ? jsonText(isoUtc(*lastMessage_)) : std::string("null")) +
           ",\"display\":" + displayJsonLocked() + ",\"alarm\":" + alarmJsonLocked() +
           ",\"linkError\":" + (linkError_ ? jsonText(*linkError_) : std::string("null")) +
           ",\"now\":" + jsonText(isoUtc(now)) + ",\"version\":" + jsonText(version_) + partsJson() + "}";
}

}  // namespace dedar::http
