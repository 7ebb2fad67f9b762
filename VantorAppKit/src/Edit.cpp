#include <VantorAppKit/Edit.h>

#include <array>

#include "Coding.h"

namespace appkit {

std::shared_ptr<Edit> Edit::make(std::shared_ptr<Asset> asset, const EditFields &fields)
{
    std::shared_ptr<Edit> edit(new Edit);
    edit->start_ = fields.start.value_or(MediaTime::zero());
    if (fields.end)
        edit->end_ = *fields.end;
    else
        edit->end_ = asset ? asset->duration() : MediaTime::zero();
    edit->asset_ = std::move(asset);
    edit->slowMoRange_ = fields.slowMoRange;
    edit->mute_ = fields.mute.value_or(false);
    edit->transform_ = fields.transform;
    edit->previewScale_ = fields.previewScale.value_or(1.0);
    edit->previewTranslation_ = fields.previewTranslation.value_or(Point{});
    edit->cropSize_ = fields.cropSize;
    edit->filter_ = fields.filter;
    return edit;
}

EditFields withChanges(EditFields base, const EditFields &changes)
{
    if (changes.start)
        base.start = changes.start;
    if (changes.end)
        base.end = changes.end;
    if (changes.slowMoRange)
        base.slowMoRange = changes.slowMoRange;
    if (changes.mute)
        base.mute = changes.mute;
    if (changes.transform)
        base.transform = changes.transform;
    if (changes.previewScale)
        base.previewScale = changes.previewScale;
    if (changes.previewTranslation)
        base.previewTranslation = changes.previewTranslation;
    if (changes.cropSize)
        base.cropSize = changes.cropSize;
    if (changes.filter)
        base.filter = changes.filter;
    return base;
}

std::shared_ptr<Edit> Edit::copy(const Edit &source, const EditFields &changes)
{
    return make(source.asset(), withChanges(source.fields(), changes));
}

EditFields Edit::fields() const
{
    return EditFields{start_,  end_,          slowMoRange_,        mute_,     transform_,
                      previewScale_, previewTranslation_, cropSize_, filter_};
}

namespace {

bool isUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string fileURLString(const std::filesystem::path &path)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : path.string()) {
        if (isUnreserved(c)) {
            url.push_back(char(c));
        } else {
            url.push_back('%');
            url.push_back(digits[c >> 4]);
            url.push_back(digits[c & 0x0f]);
        }
    }
    return url;
}

std::optional<std::filesystem::path> pathFromFileURL(std::string_view url)
{
    constexpr std::string_view scheme = "file://";
    if (url.size() <= scheme.size() || url.substr(0, scheme.size()) != scheme)
        return std::nullopt;
    url.remove_prefix(scheme.size());
    if (url.substr(0, 9) == "localhost")
        url.remove_prefix(9);
    if (url.empty() || url.front() != '/')
        return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%') {
            if (i + 2 >= url.size())
                return std::nullopt;
            const int high = coding::hexDigit(url[i + 1]);
            const int low = coding::hexDigit(url[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            const char c = char(high * 16 + low);
            if (c == '\0')
                return std::nullopt;
            path.push_back(c);
            i += 2;
        } else if (url[i] == '?' || url[i] == '#') {
            break;
        } else {
            path.push_back(url[i]);
        }
    }
    return std::filesystem::path(path);
}

std::expected<nlohmann::ordered_json, EncodingError> toJson(const Edit &edit)
{
    using Json = nlohmann::ordered_json;
    Json json = Json::object();
    json["startTime"] = toJson(edit.start());
    json["endTime"] = toJson(edit.end());
    json["slowMoRange"] = edit.slowMoRange() ? toJson(*edit.slowMoRange()) : Json(nullptr);
    json["mute"] = edit.mute();
    if (const auto &t = edit.transform()) {
        auto array = coding::numbersJson<6>({t->a, t->b, t->c, t->d, t->tx, t->ty}, "transform");
        if (!array)
            return std::unexpected(array.error());
        json["transform"] = std::move(*array);
    } else {
        json["transform"] = nullptr;
    }
    auto scale = coding::numberJson(edit.previewScale(), "previewScale");
    if (!scale)
        return std::unexpected(scale.error());
    json["previewScale"] = std::move(*scale);
    auto translation = coding::numbersJson<2>({edit.previewTranslation().x, edit.previewTranslation().y},
                                              "previewTranslation");
    if (!translation)
        return std::unexpected(translation.error());
    json["previewTranslation"] = std::move(*translation);
    if (const auto &crop = edit.cropSize()) {
        auto array = coding::numbersJson<2>({crop->width, crop->height}, "cropSize");
        if (!array)
            return std::unexpected(array.error());
        json["cropSize"] = std::move(*array);
    } else {
        json["cropSize"] = nullptr;
    }
    if (const auto &filter = edit.filter()) {
        auto info = toJson(*filter);
        if (!info) {
            auto error = info.error();
            error.codingPath = coding::joined("filter", error.codingPath);
            return std::unexpected(error);
        }
        json["filter"] = std::move(*info);
    } else {
        json["filter"] = nullptr;
    }
    if (const URLAsset *file = asURLAsset(edit.asset().get())) {
        if (!file->url().is_absolute())
            return std::unexpected(EncodingError{"url", "the clip's path is not absolute"});
        json["url"] = fileURLString(file->url());
    }
    return json;
}

std::expected<std::shared_ptr<Edit>, DecodingError> editFromJson(const nlohmann::json &json,
                                                                 const EditReadOptions &options)
{
    if (auto object = coding::requireObject(json, "", "an edit"); !object)
        return std::unexpected(object.error());
    EditFields fields;
    if (const auto *start = coding::optionalMember(json, "startTime"))
        if (auto time = mediaTimeFromJson(*start))
            fields.start = *time;
    if (const auto *end = coding::optionalMember(json, "endTime"))
        if (auto time = mediaTimeFromJson(*end))
            fields.end = *time;
    if (const auto *range = coding::optionalMember(json, "slowMoRange"))
        if (auto value = timeRangeFromJson(*range))
            fields.slowMoRange = *value;
    std::shared_ptr<Asset> asset;
    if (options.asset) {
        asset = *options.asset;
    } else if (const auto *url = coding::optionalMember(json, "url"); url && url->is_string()) {
        if (auto path = pathFromFileURL(url->get_ref<const std::string &>()))
            asset = URLAsset::make(*path);
    }
    auto mute = coding::boolean(json, "", "mute");
    if (!mute)
        return std::unexpected(mute.error());
    fields.mute = *mute;
    if (const auto *transform = coding::optionalMember(json, "transform"))
        if (auto t = coding::numbers<6>(*transform, "transform"))
            fields.transform = AffineTransform{(*t)[0], (*t)[1], (*t)[2], (*t)[3], (*t)[4], (*t)[5]};
    auto scale = coding::number(json, "", "previewScale");
    if (!scale)
        return std::unexpected(scale.error());
    fields.previewScale = *scale;
    auto translationJson = coding::member(json, "", "previewTranslation");
    if (!translationJson)
        return std::unexpected(translationJson.error());
    auto translation = coding::numbers<2>(**translationJson, "previewTranslation");
    if (!translation)
        return std::unexpected(translation.error());
    fields.previewTranslation = Point{(*translation)[0], (*translation)[1]};
    if (const auto *crop = coding::optionalMember(json, "cropSize"))
        if (auto size = coding::numbers<2>(*crop, "cropSize"))
            fields.cropSize = Size{(*size)[0], (*size)[1]};
    if (const auto *filter = coding::optionalMember(json, "filter"))
        if (auto info = filterInfoFromJson(*filter))
            fields.filter = *info;
    return Edit::make(std::move(asset), fields);
}

}  // namespace appkit
