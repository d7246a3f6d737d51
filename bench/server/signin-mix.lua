-- The sign-in mix: every tenth request a sign-in (POST /v1/auth/login with the
-- right password, which hashes it), the others GET /v1/plugins with a token.
-- The token and the password are read from files, never from a command line.
local function firstLine (name)
    local file = assert (io.open (os.getenv (name)))
    local line = file:read ("*l")
    file:close ()
    return line
end

local token = firstLine ("KESTRUNE_TOKEN_FILE")
local signIn = '{"email":"bench@example.com","password":"' .. firstLine ("KESTRUNE_PASSWORD_FILE") .. '"}'
local count = 0

request = function ()
    count = count + 1

    if count % 10 == 0 then
        return wrk.format ("POST", "/v1/auth/login", { ["Content-Type"] = "application/json" }, signIn)
    end

    return wrk.format ("GET", "/v1/plugins", { ["Authorization"] = "Bearer " .. token, ["Accept-Language"] = "en" })
end
