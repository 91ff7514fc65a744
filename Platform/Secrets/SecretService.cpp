/*
 * Stores, finds, lists and deletes secrets through libsecret, which is opened at run time. Each of
 * these operations hands a lambda to reconnecting(); the lambda gets the bound functions from
 * secrets(), builds the attributes that identify the item and makes one blocking call. A GError
 * goes through fail(), which turns it into a Failure. Its code steers the retry: -1 leads to a
 * disconnect and a second attempt, while other codes go straight to the caller.
 */
#include "Platform/Secrets/SecretService.h"

#include <libsecret/secret.h>

#include <dlfcn.h>

#include <memory>

namespace korvel {

namespace {

// libsecret brings GIO, GObject and what they need with it. It is loaded when a secret is first
// asked for, not with the program: most sessions never touch a secret. Kept loaded for the rest
// of the process: GObject types cannot be unloaded.
struct Library {
    // Members are initialised in the order they are declared. handle and isLoaded must stay ahead
    // of the function pointers, whose initialisers call bind() and use both.
    void* handle = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    bool isLoaded = handle != nullptr;

    template <typename Function>
    Function bind(const char* name)
    {
        auto function = handle ? reinterpret_cast<Function>(::dlsym(handle, name)) : nullptr;
        // One missing symbol is enough to clear isLoaded for good, so a partly bound library is
        // refused as a whole by secrets().
        isLoaded = isLoaded && function;
        return function;
    }

    // decltype takes the signature from the header without using the function, so the program need
    // not link to libsecret.
    decltype(&secret_password_lookupv_binary_sync) lookup = bind<decltype(lookup)>("secret_password_lookupv_binary_sync");
    decltype(&secret_password_storev_binary_sync) store = bind<decltype(store)>("secret_password_storev_binary_sync");
    decltype(&secret_password_searchv_sync) search = bind<decltype(search)>("secret_password_searchv_sync");
    decltype(&secret_password_clearv_sync) clear = bind<decltype(clear)>("secret_password_clearv_sync");
    decltype(&secret_value_new) valueNew = bind<decltype(valueNew)>("secret_value_new");
    decltype(&secret_value_get) valueGet = bind<decltype(valueGet)>("secret_value_get");
    decltype(&secret_value_unref) valueUnref = bind<decltype(valueUnref)>("secret_value_unref");
    decltype(&secret_retrievable_get_attributes) attributes = bind<decltype(attributes)>("secret_retrievable_get_attributes");
    decltype(&secret_retrievable_get_label) label = bind<decltype(label)>("secret_retrievable_get_label");
    decltype(&secret_retrievable_get_created) created = bind<decltype(created)>("secret_retrievable_get_created");
    // dlsym() also searches the libraries that libsecret depends on, which is how the GObject and
    // GIO functions are found through the same handle.
    decltype(&g_object_unref) objectUnref = bind<decltype(objectUnref)>("g_object_unref");
    decltype(&g_dbus_error_quark) dbusErrorQuark = bind<decltype(dbusErrorQuark)>("g_dbus_error_quark");
    decltype(&g_io_error_quark) ioErrorQuark = bind<decltype(ioErrorQuark)>("g_io_error_quark");
    decltype(&secret_service_disconnect) disconnect = bind<decltype(disconnect)>("secret_service_disconnect");
};

const Library& secrets()
{
    // Built once, even when several threads ask first at the same time. A failed load is
    // remembered too: later calls throw again without another dlopen().
    static const Library library;
    if (!library.isLoaded)
        throw SecretService::Failure(-1, "Secret Service unavailable: libsecret could not be loaded");
    return library;
}

const SecretSchema* schema()
{
    // With DONT_MATCH_NAME, items are matched by their attributes alone, not by the schema's name.
    // The null entry ends the attribute list.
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

// The table borrows its keys and values and frees none of them, so both strings must outlive it. A
// null account leaves that attribute out, and the search then covers the service's items of every
// account.
Table attributes(const std::string& service, const std::string* account)
{
    Table table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    if (account) {
        g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account->c_str()));
    }
    return table;
}

// libsecret keeps its connection to the Secret Service, and the session opened on it, for the
// life of the process. When the keyring daemon restarts, both belong to the daemon that is gone:
// a call that cannot reach the service drops them and is made once more on a new connection.
template <typename Call>
auto reconnecting(Call call) -> decltype(call())
{
    // The lambda may run twice, so it must create its table, value and error afresh each time. A
    // failure of the second run is not caught here and reaches the caller.
    try {
        return call();
    } catch (const SecretService::Failure& failure) {
        if (failure.code != -1) {
            throw;
        }
        // If the library could not be loaded, secrets() throws here as well, and that Failure goes
        // to the caller.
        secrets().disconnect();
        return call();
    }
}

// Takes ownership of the error: code and message are copied before it is freed. A null error gives
// -1, so reconnecting() tries again after it too.
[[noreturn]] void fail(GError* error)
{
    int32_t code = error ? error->code : -1;
    std::string message = error && error->message ? error->message : "Secret Service unavailable";
    if (error) {
        // No service on the bus at all reads as "unavailable".
        if (error->domain == secrets().dbusErrorQuark() || error->domain == secrets().ioErrorQuark()) {
            // Codes have a meaning only within their domain. Code 2 from D-Bus or GIO becomes -1,
            // while code 2 from another domain stays 2.
            code = -1;
        }
        g_error_free(error);
    }
    throw SecretService::Failure(code, message);
}

} // namespace

std::optional<std::vector<uint8_t>> SecretService::lookup(const std::string& account) const
{
    return reconnecting([&]() -> std::optional<std::vector<uint8_t>> {
        const Library& library = secrets();
        GError* error = nullptr;
        auto table = attributes(service_, &account);
        SecretValue* value = library.lookup(schema(), table.get(), nullptr, &error);
        if (error) {
            fail(error);
        }
        // A null value without an error means that nothing matched, which is why the error is
        // checked first.
        if (!value) {
            return std::nullopt;
        }
        gsize length = 0;
        const gchar* bytes = library.valueGet(value, &length);
        // The bytes belong to value, so they are copied before it is released.
        std::vector<uint8_t> secret(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + length);
        library.valueUnref(value);
        return secret;
    });
}

void SecretService::store(const std::vector<uint8_t>& secret, const std::string& account, const std::string& label) const
{
    return reconnecting([&] {
        const Library& library = secrets();
        GError* error = nullptr;
        auto table = attributes(service_, &account);
        SecretValue* value = library.valueNew(reinterpret_cast<const gchar*>(secret.data()),
            static_cast<gssize>(secret.size()), "application/octet-stream");
        gboolean stored = library.store(schema(), table.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
        // Released before the result is checked, because fail() throws and would skip it.
        library.valueUnref(value);
        if (!stored || error) {
            fail(error);
        }
    });
}

std::vector<SecretService::Item> SecretService::items() const
{
    return reconnecting([&] {
        const Library& library = secrets();
        GError* error = nullptr;
        auto table = attributes(service_, nullptr);
        // Without SECRET_SEARCH_ALL only one match would come back. No flag asks for the secrets
        // themselves to be loaded.
        GList* found = library.search(schema(), table.get(), SECRET_SEARCH_ALL, nullptr, &error);
        if (error) {
            fail(error);
        }
        std::vector<Item> out;
        for (GList* node = found; node; node = node->next) {
            auto* retrievable = static_cast<SecretRetrievable*>(node->data);
            GHashTable* itemAttributes = library.attributes(retrievable);
            const char* account = itemAttributes ? static_cast<const char*>(g_hash_table_lookup(itemAttributes, "account")) : nullptr;
            // An item without an account is left out, since the other methods find items by
            // account. The text belongs to itemAttributes and must be copied before the table is
            // released below.
            if (account) {
                Item item;
                item.account = account;
                gchar* label = library.label(retrievable);
                item.label = label ? label : "";
                g_free(label);
                item.created = static_cast<int64_t>(library.created(retrievable));
                out.push_back(std::move(item));
            }
            if (itemAttributes) {
                g_hash_table_unref(itemAttributes);
            }
        }
        // Frees the list and drops the reference held on each found object.
        g_list_free_full(found, library.objectUnref);
        return out;
    });
}

void SecretService::remove(const std::string& account) const
{
    return reconnecting([&] {
        const Library& library = secrets();
        GError* error = nullptr;
        auto table = attributes(service_, &account);
        library.clear(schema(), table.get(), nullptr, &error);
        // clear() also returns false when nothing matched, so only the error tells a failure from
        // a missing item.
        if (error) {
            fail(error);
        }
    });
}

} // namespace korvel
