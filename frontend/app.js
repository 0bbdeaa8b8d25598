// The page script arrives with the front-end work.
