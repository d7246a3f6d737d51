-- Reads the bearer token from the file named by KESTRUNE_TOKEN_FILE, so that it
-- never appears on a command line.
local file = assert (io.open (os.getenv ("KESTRUNE_TOKEN_FILE")))
wrk.headers["Authorization"] = "Bearer " .. file:read ("*l")
wrk.headers["Accept-Language"] = "en"
file:close ()
