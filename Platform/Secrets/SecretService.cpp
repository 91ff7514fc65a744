#include "Platform/Secrets/SecretService.h"

#include <libsecret/secret.h>

#include <memory>

namespace korvel {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema value = {
        "dev.korvel.Korvel.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

struct TableFree {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Table = std::unique_ptr<GHashTable, TableFree>;

Table attributes(const std::string& service, const std::string* account)
{
    Table table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    if (account) {
        g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account->c_str()));
    }
    return table;
}

[[noreturn]] void fail(GError* error)
{
    int32_t code = error ? error->code : -1;
    std::string message = error && error->message ? error->message : "Secret Service unavailable";
    if (error) {
        // No service on the bus at all reads as "unavailable".
        if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) {
            code = -1;
        }
        g_error_free(error);
    }
    throw SecretService::Failure(code, message);
}

} // namespace

std::optional<std::vector<uint8_t>> SecretService::lookup(const std::string& account) const
{
    GError* error = nullptr;
    auto table = attributes(service_, &account);
    SecretValue* value = secret_password_lookupv_binary_sync(schema(), table.get(), nullptr, &error);
    if (error) {
        fail(error);
    }
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::vector<uint8_t> secret(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + length);
    secret_value_unref(value);
    return secret;
}

void SecretService::store(const std::vector<uint8_t>& secret, const std::string& account, const std::string& label) const
{
    GError* error = nullptr;
    auto table = attributes(service_, &account);
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
        static_cast<gssize>(secret.size()), "application/octet-stream");
    gboolean stored = secret_password_storev_binary_sync(
        schema(), table.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    if (!stored || error) {
        fail(error);
    }
}

std::vector<SecretService::Item> SecretService::items() const
{
    GError* error = nullptr;
    auto table = attributes(service_, nullptr);
    GList* found = secret_password_searchv_sync(schema(), table.get(), SECRET_SEARCH_ALL, nullptr, &error);
    if (error) {
        fail(error);
    }
    std::vector<Item> out;
    for (GList* node = found; node; node = node->next) {
        auto* retrievable = static_cast<SecretRetrievable*>(node->data);
        GHashTable* itemAttributes = secret_retrievable_get_attributes(retrievable);
        const char* account = itemAttributes ? static_cast<const char*>(g_hash_table_lookup(itemAttributes, "account")) : nullptr;
        if (account) {
            Item item;
            item.account = account;
            gchar* label = secret_retrievable_get_label(retrievable);
            item.label = label ? label : "";
            g_free(label);
            item.created = static_cast<int64_t>(secret_retrievable_get_created(retrievable));
            out.push_back(std::move(item));
        }
        if (itemAttributes) {
            g_hash_table_unref(itemAttributes);
        }
    }
    g_list_free_full(found, g_object_unref);
    return out;
}

void SecretService::remove(const std::string& account) const
{
    GError* error = nullptr;
    auto table = attributes(service_, &account);
    secret_password_clearv_sync(schema(), table.get(), nullptr, &error);
    if (error) {
        fail(error);
    }
}

} // namespace korvel
