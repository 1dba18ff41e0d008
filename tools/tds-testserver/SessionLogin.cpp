// Logging in (with the PRELOGIN exchange and TLS) and changing database.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "tds-testserver/Log.h"
#include "tds-testserver/Login7.h"
#include "tds-testserver/PreLogin.h"
#include "tds-testserver/Session.h"
#include "tds-testserver/TdsError.h"
#include "tds-testserver/TlsSession.h"

namespace tdsserver {
namespace {

// The highest version we speak that exceeds neither the client's nor the
// server's own limit (0: none). Versions compare as numbers: 7.4 > 7.3B > 7.1.
std::optional<std::uint32_t> agreedVersion(std::uint32_t client, std::uint32_t limit) {
    // Tries the candidates from highest to lowest, and the first that both the client and the
    // limit reach wins. For example, a client at V7_4 or above with limit 0 gets V7_4; a client
    // below V7_1 gets nothing.
    for (std::uint32_t v :
         {tds_version::V7_4, tds_version::V7_3B, 0x730A0003u, tds_version::V7_2, tds_version::V7_1})
        if (client >= v && (limit == 0 || limit >= v)) return v;
    return std::nullopt;
}

}  // namespace

// Handles the optional PRELOGIN and TLS handshake, then LOGIN7: it agrees a version, checks
// credentials, opens the database and sends the login reply. It returns false when the client
// leaves or is refused, and throws ProtocolError on malformed traffic.
bool Session::login() {
    std::optional<Message> message = reader_.next();
    Encryption encryption = Encryption::None;
    if (message && message->type == packet_type::PreLogin) {
        const PreLoginAnswer answer =
            answerEncryption(config_.encrypt, clientEncryption(message->payload));
        encryption = answer.outcome;
        // The second argument is true only when the server is configured to speak 7.1.
        writer_.bytes(preLoginReply(answer.flag, config_.tdsVersion == tds_version::V7_1));
        writer_.endMessage();
        // TLS starts after the PRELOGIN reply and before LOGIN7 is read, so the login record
        // travels encrypted.
        if (encryption == Encryption::Login || encryption == Encryption::Session) startTls();
        message = reader_.next();
    } else if (config_.encrypt == EncryptMode::Required) {
        // A client that skips PRELOGIN cannot have agreed to encrypt.
        encryption = Encryption::Refused;
    }
    // The client left before sending LOGIN7.
    if (!message) return false;
    if (message->type != packet_type::Login7)
        throw ProtocolError("expected LOGIN7, got packet type " + std::to_string(message->type));
    // The encrypted part of a login-only exchange ends with the login record.
    if (encryption == Encryption::Login) transport_.stopTls();
    const Login7 request = Login7::parse(message->payload);
    const std::optional<std::uint32_t> version =
        agreedVersion(request.tdsVersion, config_.tdsVersion);
    if (!version) throw ProtocolError("TDS version below 7.1 requested");
    // Set before any token is written, so that refusal tokens also use the agreed version.
    tokens_.setTdsVersion(*version);

    // The refusal is sent only after the whole login was read, so the client gets a login error
    // rather than a dropped connection.
    if (encryption == Encryption::Refused) {
        refuseLogin(18456, 14,
                    "Login failed for user '" + request.userName +
                        "'. The server requires encryption and the client did not agree to it.");
        return false;
    }

    if (request.userName != config_.user || request.password != config_.password) {
        refuseLogin(18456, 14, "Login failed for user '" + request.userName + "'.");
        return false;
    }
    const std::string wanted = request.database.empty() ? "master" : request.database;
    // SqlError is caught first because useDatabase treats SqlError as a kind of runtime_error,
    // which the second handler would otherwise also take.
    try {
        openDatabase(wanted);
    } catch (const SqlError&) {
        refuseLogin(
            4060, 11,
            "Cannot open database \"" + wanted + "\" requested by the login. The login failed.");
        return false;
    } catch (const std::runtime_error& e) {
        refuseLogin(4060, 11,
                    "Cannot open database \"" + wanted + "\" requested by the login. " + e.what());
        return false;
    }

    // Zero means the default of 4096, and the result is clamped to 512..32767; for example, 65536
    // becomes 32767 and 100 becomes 512.
    std::uint32_t packetSize = request.packetSize == 0 ? 4096 : request.packetSize;
    packetSize = std::clamp<std::uint32_t>(packetSize, 512, 32767);
    // ENVCHANGE types 1, 2 and 4 report the database, the language and the packet size.
    tokens_.envChange(1, database_, "master");
    tokens_.info(5701, 0, "已将数据库上下文更改为 '" + database_ + "'。");
    tokens_.collationChange();
    tokens_.envChange(2, "简体中文", "");
    tokens_.info(5703, 0, "已将语言设置更改为 简体中文。");
    tokens_.loginAck(*version);
    tokens_.envChange(4, std::to_string(packetSize), "4096");
    tokens_.done(done_status::Final, 0);
    tokens_.endReply();
    // The new packet size applies only after the login reply has ended, so that reply still goes
    // out in 4096-byte packets.
    writer_.setPacketSize(packetSize);
    logLine(peer_ + ": " + request.userName + " logged in to " + database_);
    return true;
}

void Session::startTls() {
    // Encryption can be agreed only when the configuration asks for it, so a missing context is a
    // protocol break.
    if (!tls_) throw ProtocolError("encryption agreed without a TLS context");
    auto tls = std::make_unique<TlsSession>(*tls_, socket_);
    // Handshake records travel as the payload of PRELOGIN packets both ways.
    tls->handshake(
        [this] {
            std::optional<Message> m = reader_.next();
            if (!m) throw ProtocolError("client left during the TLS handshake");
            // Each handshake record from the client must arrive as the payload of a PRELOGIN
            // packet.
            if (m->type != packet_type::PreLogin)
                throw ProtocolError("expected a TLS handshake in a PRELOGIN packet, got type " +
                                    std::to_string(m->type));
            return std::move(m->payload);
        },
        [this](std::string_view bytes) {
            // The packet type is switched back to Reply afterwards, so that later messages are not
            // sent as PRELOGIN.
            writer_.setPacketType(packet_type::PreLogin);
            writer_.bytes(bytes);
            writer_.endMessage();
            writer_.setPacketType(packet_type::Reply);
        });
    // After the handshake, the transport carries all further reads and writes through TLS.
    transport_.startTls(std::move(tls));
    logLine(peer_ + ": TLS handshake done");
}

// Ends the login reply with ERROR and DONE error, so the client sees the failure and the reason.
void Session::refuseLogin(int number, std::uint8_t severity, const std::string& message) {
    logLine(peer_ + ": login refused: " + message);
    tokens_.error(number, severity, message);
    tokens_.done(done_status::Error, 0);
    tokens_.endReply();
}

void Session::openDatabase(const std::string& name) {
    std::optional<std::string> found = SqlServerCommands::findDatabase(config_.conninfo, name);
    // Only these three spellings trigger auto-creation; for example, "mASTER" does not.
    if (!found && (name == "master" || name == "MASTER" || name == "Master")) {
        // master is made on first use, so a fresh cluster serves logins at once.
        PgConnection admin(config_.conninfo, "postgres");
        try {
            // A failed create is ignored and master is used anyway.
            admin.exec("create database master");
        } catch (const SqlError&) {
            // another session made it in the meantime
        }
        found = "master";
    }
    if (!found) throw SqlError(911, "数据库 '" + name + "' 不存在。请确保正确地输入了该名称。");
    // The new connection is opened before pg_ is replaced, so a failure leaves the previous
    // connection and database_ unchanged.
    PgConnection connection(config_.conninfo, *found);
    pg_ = std::move(connection);
    database_ = *found;
    // The catalogue and transaction counts belong to the old connection, so they start afresh.
    catalogue_ = false;
    catalogueInTransaction_ = false;
    tranCount_ = 0;
}

void Session::useDatabase(std::string name) {
    // Strips the surrounding brackets; for example, "[sales]" becomes "sales", and "[]" is kept as
    // it is.
    if (name.size() > 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
    // Saved before openDatabase, which overwrites database_.
    const std::string old = database_;
    try {
        openDatabase(name);
    } catch (const std::runtime_error& e) {
        // A SqlError passes through unchanged; any other runtime error, such as a failed
        // connection, becomes error 911 with its message.
        if (dynamic_cast<const SqlError*>(&e)) throw;
        throw SqlError(911, e.what());
    }
    tokens_.envChange(1, database_, old);
    tokens_.info(5701, 0, "已将数据库上下文更改为 '" + database_ + "'。");
    tokens_.done(done_status::Final, 0);
}

}  // namespace tdsserver
