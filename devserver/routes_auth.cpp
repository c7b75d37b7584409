// Sign-in, sign-up and the password-reset request.
#include "services.h"

#include "crypto.h"
#include "store.h"

namespace ostrel::devserver {
namespace {

// Counted in bytes, not characters: 66 three-byte characters fit, 67 do not.
constexpr std::size_t maxFieldBytes = 200;

// Issues a new token of 64 hex characters. The client gets the token itself and the store just its
// SHA-256, so it cannot be read back from there.
Json signedInAnswer(Services& services, const Member& member) {
    const std::string token = randomHex(32);
    services.store.addToken(sha256Hex(token), member.id);
    return Json{
        {"member", {{"id", member.id}, {"name", member.name}, {"login_id", member.loginId}}},
        {"token", token}};
}

void requireObject(const Json& body) {
    if (!body.is_object())
        throw ApiError(400, "The request body must be a JSON object");
}

void login(Services& services, Call& call) {
    const Json body = call.jsonBody();
    requireObject(body);
    const std::string loginId = jsonText(body, "login_id");
    const std::string password = jsonText(body, "password", false);
    if (loginId.empty() || password.empty())
        throw ApiError(400, "login_id and password are required");

    const auto member = services.store.memberByLogin(loginId);
    // Stays empty for an unknown login id and for a member without a stored password, so both end
    // in the same 401 as a wrong password.
    const auto stored = member ? services.store.passwordOf(member->id) : std::nullopt;
    // An unknown login id costs one hash too, so timing does not tell which ids exist.
    static const PasswordHash decoy = hashPassword("decoy");
    // The hash must come before the test of stored: the other way round, && would skip it for an
    // unknown id. The trailing test also refuses a caller who sends the decoy's password.
    const bool valid = verifyPassword(password, stored ? *stored : decoy) && stored;
    if (!valid)
        throw ApiError(401, "Invalid login id or password");
    // member is set here, as stored can have a value only when it was.
    call.sendJson(200, signedInAnswer(services, *member));
}

// Creates an account and signs it in at once, with the same answer shape as login but status 201.
void registerMember(Services& services, Call& call) {
    const Json body = call.jsonBody();
    requireObject(body);
    const std::string loginId = jsonText(body, "login_id");
    const std::string password = jsonText(body, "password", false);
    const std::string name = jsonText(body, "name");
    const std::string email = jsonText(body, "email");
    if (loginId.empty() || password.empty() || name.empty() || email.empty())
        throw ApiError(400, "login_id, password, name and email are required");
    if (loginId.size() > maxFieldBytes || name.size() > maxFieldBytes ||
        email.size() > maxFieldBytes || password.size() > 1024)
        throw ApiError(400, "A field of the request is too long");
    if (email.find('@') == std::string::npos)
        throw ApiError(400, "email must be an e-mail address");

    Member member;
    try {
        // A taken login id is learnt from the store's exception, not from a lookup beforehand; the
        // password is hashed before the store is called.
        member = services.store.createMember(loginId, name, email, hashPassword(password));
    } catch (const DuplicateLoginError&) {
        throw ApiError(409, "This login id is already taken");
    }
    call.sendJson(201, signedInAnswer(services, member));
}

// Takes no Services, so it has no way to look an account up.
void forgotPassword(Call& call) {
    const Json body = call.jsonBody();
    requireObject(body);
    if (jsonText(body, "login_id").empty() || jsonText(body, "email").empty())
        throw ApiError(400, "login_id and email are required");
    // The same answer whether or not the account exists: nothing is revealed, nothing is sent.
    call.sendJson(200, Json{{"message", "If the account exists, reset instructions were sent."}});
}

} // namespace

// The handlers keep a reference to services, which must outlive the router's use of them.
void addAuthRoutes(Router& router, Services& services) {
    router.add("POST", "/auth/login", Access::ApiKey,
               [&services](Call& call) { login(services, call); });
    router.add("POST", "/auth/register", Access::ApiKey,
               [&services](Call& call) { registerMember(services, call); });
    // Only this one of the client's four reset addresses exists; the others answer 404.
    router.add("POST", "/auth/forgot-password", Access::ApiKey, forgotPassword);
}

} // namespace ostrel::devserver
