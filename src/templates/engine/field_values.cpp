#include "templates/engine/field_values.h"

#include "base/text/date_format.h"
#include "base/text/number_format.h"

namespace dedar::templates {

bool FieldIsNull(const db::Query& query, std::string_view name) { return query.value(name).isNull(); }

std::string FieldText(const db::Query& query, std::string_view name, std::string_view defaultText,
                      const FormatSettings& format) {
    if (FieldIsNull(query, name)) return std::string(defaultText);
    return db::toText(query.value(name), format);
}

std::string FieldFloatText(const db::Query& query, std::string_view name, std::string_view pattern,
                           std::string_view defaultText, const FormatSettings& format) {
    if (FieldIsNull(query, name)) return std::string(defaultText);
    return text::formatFloat(pattern, query.value(name).asDouble(), format);
}

std::string FieldDateText(const db::Query& query, std::string_view name, std::string_view pattern,
                          std::string_view defaultText, const FormatSettings& format) {
    if (FieldIsNull(query, name)) return std::string(defaultText);
    return text::formatDateTime(pattern, query.value(name).dateTime, format);
}

bool FieldBool(const db::Query& query, std::string_view name, bool defaultValue) {
    if (FieldIsNull(query, name)) return defaultValue;
    return query.value(name).asDouble() > 0;
}

std::string FieldBoolText(const db::Query& query, std::string_view name, std::string_view trueText,
                          std::string_view falseText, bool defaultValue) {
    return std::string(FieldBool(query, name, defaultValue) ? trueText : falseText);
}

std::string renderField(const db::Query& query, const FieldPlaceholder& placeholder,
                        const FormatSettings& format) {
    const std::string& name = placeholder.column;
    const FieldState& state = placeholder.state;
    if (FieldIsNull(query, name)) return state.defaultText;
    switch (query.value(name).kind) {
        case db::ValueKind::Int32:
        case db::ValueKind::Double:
        case db::ValueKind::Fixed:
            if (state.truthFlag) return FieldBoolText(query, name, state.trueText, state.falseText, false);
            return FieldFloatText(query, name, state.numberPattern, state.defaultText, format);
        case db::ValueKind::Date:
        case db::ValueKind::Time:
        case db::ValueKind::Timestamp:
            return FieldDateText(query, name, state.datePattern, state.defaultText, format);
        case db::ValueKind::Boolean:
            return FieldBoolText(query, name, state.trueText, state.falseText, false);
        case db::ValueKind::String: {
            std::string text = query.value(name).text;
            if (state.width > 0) text.resize(static_cast<std::size_t>(state.width), ' ');
            return text;
        }
        default:
            return FieldText(query, name, state.defaultText, format);
    }
}

}  // namespace dedar::templates
